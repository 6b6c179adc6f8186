// Stands in for the NATS client's signing library (@nats-io/nkeys with tweetnacl) in the page's
// bundle: the game signs in with no keys, and the library would be a third of online.js.
'use strict';

function absent() {
  throw new Error('signing in with NATS keys is not part of the page');
}

module.exports = { fromSeed: absent, encode: absent };

// The page's online play: the NATS JavaScript client (@nats-io/nats-core, over a WebSocket) doing
// what the game's transport asks (web_transport.cpp). Bundled with the client into the page's
// online.js at build time, and loaded only when the player chooses online play.
// From the client's own modules, not its index: the client is CommonJS, which the bundler cannot
// trim, and the index brings in all of it (benchmarks, JetStream's heartbeats). The build names
// their folder as nats-core-lib.
import { createInbox } from 'nats-core-lib/core.js';
import { RequestError, TimeoutError } from 'nats-core-lib/errors.js';
import { wsconnect } from 'nats-core-lib/ws_transport.js';

// How long connecting and a start-up request may take before the player is told why not.
const CONNECT_TIMEOUT_MS = 2000;
const REQUEST_TIMEOUT_MS = 3000;

const encoder = new TextEncoder();
const decoder = new TextDecoder();

let nc = null;
let url = '';
let game = null;  // the game's callbacks (Module): quillaneArrive, quillaneConnected, quillaneTick
let subscriptions = [];
let ticker = null;

// "" once connected, else the reason.
export async function open(server, module) {
  url = server;
  game = module;
  try {
    nc = await wsconnect({
      servers: server,
      name: 'quillane',
      timeout: CONNECT_TIMEOUT_MS,
      // Its own presence messages are of no use to a player.
      noEcho: true,
      reconnect: true,
      maxReconnectAttempts: -1,
      reconnectTimeWait: 500,
      reconnectJitter: 250,
      // A server that stops answering is noticed within seconds, not minutes.
      pingInterval: 5000,
      maxPingOut: 2,
    });
  } catch (error) {
    nc = null;
    // A browser does not say why a WebSocket failed: a closed port, a refused connection and a web
    // server that is not a game server all come as an error with no message.
    const detail = error && error.message ? String(error.message) : '';
    const nobody = !detail || error instanceof TimeoutError ||
      /refused|timeout|timed out|closed/i.test(detail);
    return 'cannot reach the server at ' + server + ': ' +
      (nobody ? 'no server answers there' : detail);
  }
  (async () => {
    for await (const status of nc.status()) {
      if (!game) {
        return;
      }
      if (status.type === 'disconnect') {
        game.quillaneConnected(false);
      } else if (status.type === 'reconnect') {
        game.quillaneConnected(true);
      }
    }
  })().catch(() => {});
  return '';
}

// "0" and the reply, or "1" and the reason.
export async function request(subject, body) {
  try {
    const reply = await nc.request(subject, encoder.encode(body), { timeout: REQUEST_TIMEOUT_MS });
    return '0' + decoder.decode(reply.data);
  } catch (error) {
    if ((error instanceof RequestError && error.isNoResponders()) || error instanceof TimeoutError) {
      return '1no referee answers at ' + url;
    }
    return '1the server at ' + url + ' failed the request: ' + error.message;
  }
}

export function inbox() {
  return createInbox();
}

// "" once the server has the subscriptions, else the reason.
export async function listen(subjects, tickMs) {
  for (const subject of subjects) {
    subscriptions.push(nc.subscribe(subject, {
      callback: (error, message) => {
        if (error || !game) {
          return;
        }
        const noResponders = message.headers !== undefined && message.headers.code === 503;
        game.quillaneArrive(message.subject, message.data, noResponders);
      },
    }));
  }
  try {
    await nc.flush();
  } catch (error) {
    return 'the server at ' + url + ' does not answer';
  }
  ticker = setInterval(() => {
    if (game) {
      game.quillaneTick();
    }
  }, tickMs);
  return '';
}

// Sent at once, or once the connection is back.
export function publish(subject, body, reply) {
  try {
    nc.publish(subject, encoder.encode(body), reply ? { reply } : undefined);
  } catch (error) {
    // A closed connection: the game has stopped listening, and nothing more is sent.
  }
}

export function close() {
  game = null;
  if (ticker !== null) {
    clearInterval(ticker);
    ticker = null;
  }
  for (const subscription of subscriptions) {
    subscription.unsubscribe();
  }
  subscriptions = [];
  if (nc) {
    nc.close().catch(() => {});
    nc = null;
  }
}

// The page's online play: the NATS JavaScript client (@nats-io/nats-core, over a WebSocket) doing
// what the game's transport asks (web_transport.cpp). Bundled with the client into the page's
// online.js at build time, and loaded only when the player chooses online play. What goes wrong is
// told to the game by its kind: the game words it as the desktop's transport does.
// From the client's own modules, not its index: the client is CommonJS, which the bundler cannot
// trim, and the index brings in all of it (benchmarks, JetStream's heartbeats). The build names
// their folder as nats-core-lib.
import { createInbox } from 'nats-core-lib/core.js';
import { RequestError, TimeoutError } from 'nats-core-lib/errors.js';
import { wsconnect } from 'nats-core-lib/ws_transport.js';
// The desktop's settings (data/connection.txt), written out by the build.
import {
  CLIENT_NAME, CONNECT_TIMEOUT_MS, MOST_PINGS_OUT, PING_INTERVAL_MS, RECONNECT_JITTER_MS,
  RECONNECT_JITTER_TLS_MS, RECONNECT_WAIT_MS, REQUEST_TIMEOUT_MS,
} from '@quillane/connection-settings';

const encoder = new TextEncoder();
const decoder = new TextDecoder();

let nc = null;
let game = null;  // the game's callbacks (Module): quillaneArrive, quillaneConnected, quillaneTick
let subscriptions = [];
let ticker = null;

// "" once connected; "1" when no server answers there; else "2" and the reason.
export async function open(server, module) {
  game = module;
  try {
    nc = await wsconnect({
      servers: server,
      name: CLIENT_NAME,
      timeout: CONNECT_TIMEOUT_MS,
      // Its own presence messages are of no use to a player.
      noEcho: true,
      reconnect: true,
      maxReconnectAttempts: -1,
      reconnectTimeWait: RECONNECT_WAIT_MS,
      reconnectJitter: RECONNECT_JITTER_MS,
      reconnectJitterTLS: RECONNECT_JITTER_TLS_MS,
      pingInterval: PING_INTERVAL_MS,
      maxPingOut: MOST_PINGS_OUT,
    });
  } catch (error) {
    nc = null;
    // A browser does not say why a WebSocket failed: a closed port, a refused connection and a web
    // server that is not a game server all come as an error with no message.
    const detail = error && error.message ? String(error.message) : '';
    const nobody = !detail || error instanceof TimeoutError ||
      /refused|timeout|timed out|closed/i.test(detail);
    return nobody ? '1' : '2' + detail;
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

// "0" and the reply; "1" when no referee answers; else "2" and the reason.
export async function request(subject, body) {
  try {
    const reply = await nc.request(subject, encoder.encode(body), { timeout: REQUEST_TIMEOUT_MS });
    return '0' + decoder.decode(reply.data);
  } catch (error) {
    if ((error instanceof RequestError && error.isNoResponders()) || error instanceof TimeoutError) {
      return '1';
    }
    return '2' + error.message;
  }
}

export function inbox() {
  return createInbox();
}

// "" once the server has the subscriptions, "1" when it does not answer.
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
    return '1';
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

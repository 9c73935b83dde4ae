#pragma once
// The scripts injected at document start into our page's top frame only.
//
// The message channel to the backend lives in a script world of its own,
// which no page script and no frame other than the top one can reach. The
// relay there takes requests the page dispatches on its document and answers
// on the same document, so only our origin's main frame can make calls.
//
// The page's own world gets the global `window.tollvane`:
//   invoke(command, args) -> Promise of the JSON result; rejects with the
//                            error text as a plain string
//   listen(event, handler) -> function that removes the handler; handler
//                            receives {event, payload}
// and the hidden dispatcher the backend calls to deliver events.

#include <string_view>

namespace tollvane::shell {

inline constexpr std::string_view kMessageHandlerName = "tollvane";
inline constexpr std::string_view kBridgeWorldName = "tollvane-bridge";
inline constexpr std::string_view kDispatcherName = "__tollvaneDispatch";

// Runs in the bridge's own world. Requests and replies cross between the
// worlds as JSON text, which reaches the other world unchanged.
inline constexpr std::string_view kRelayScript = R"js((() => {
  'use strict';
  const channel = window.webkit.messageHandlers.tollvane;
  const post = channel.postMessage.bind(channel);
  const answer = (id, outcome) => document.dispatchEvent(
    new CustomEvent('tollvane-reply', { detail: JSON.stringify({ id, ...outcome }) }));
  document.addEventListener('tollvane-request', (event) => {
    if (typeof event.detail !== 'string') return;
    let call;
    try {
      call = JSON.parse(event.detail);
    } catch {
      return;
    }
    new Promise((resolve) => resolve(post(call.request))).then(
      (value) => answer(call.id, { ok: value === undefined ? null : value }),
      (error) => answer(call.id, { error: error instanceof Error ? error.message : String(error) }));
  });
})();
)js";

inline constexpr std::string_view kBridgeScript = R"js((() => {
  'use strict';
  const listeners = new Map();
  const waiting = new Map();
  let lastId = 0;
  const text = (error) => (error instanceof Error ? error.message : String(error));
  const dispatchEvent = EventTarget.prototype.dispatchEvent;

  document.addEventListener('tollvane-reply', (event) => {
    if (typeof event.detail !== 'string') return;
    let reply;
    try {
      reply = JSON.parse(event.detail);
    } catch {
      return;
    }
    const call = waiting.get(reply.id);
    if (!call) return;
    waiting.delete(reply.id);
    if ('error' in reply) call.reject(String(reply.error));
    else call.resolve(reply.ok);
  });

  const invoke = (command, args) =>
    new Promise((resolve, reject) => {
      const id = ++lastId;
      const request = { cmd: command, args: args === undefined || args === null ? {} : args };
      let detail;
      try {
        detail = JSON.stringify({ id, request });
      } catch (error) {
        reject(text(error));
        return;
      }
      waiting.set(id, { resolve, reject });
      dispatchEvent.call(document, new CustomEvent('tollvane-request', { detail }));
    });

  const listen = (event, handler) => {
    if (typeof handler !== 'function') throw new TypeError('listen: handler must be a function');
    const key = String(event);
    if (!listeners.has(key)) listeners.set(key, []);
    const entry = { handler };
    listeners.get(key).push(entry);
    return () => {
      const list = listeners.get(key);
      const at = list.indexOf(entry);
      if (at >= 0) list.splice(at, 1);
    };
  };

  const dispatch = (event, payload) => {
    const list = listeners.get(event);
    if (!list) return;
    const message = Object.freeze({ event, payload });
    for (const { handler } of list.slice()) {
      try {
        handler(message);
      } catch (error) {
        // One failing listener must not starve the others.
        setTimeout(() => { throw error; });
      }
    }
  };

  const fixed = (value) => ({ value, writable: false, configurable: false, enumerable: false });
  Object.defineProperty(window, 'tollvane', fixed(Object.freeze({ invoke, listen })));
  Object.defineProperty(window, '__tollvaneDispatch', fixed(dispatch));
})();
)js";

}  // namespace tollvane::shell

#pragma once
// The script injected at document start into our page. It defines the global
// `window.tollvane`:
//   invoke(command, args) -> Promise of the JSON result; rejects with the
//                            error text as a plain string
//   listen(event, handler) -> function that removes the handler; handler
//                            receives {event, payload}
// and the hidden dispatcher the backend calls to deliver events.

#include <string_view>

namespace tollvane::shell {

inline constexpr std::string_view kMessageHandlerName = "tollvane";
inline constexpr std::string_view kDispatcherName = "__tollvaneDispatch";

inline constexpr std::string_view kBridgeScript = R"js((() => {
  'use strict';
  const channel = window.webkit.messageHandlers.tollvane;
  const post = channel.postMessage.bind(channel);
  const listeners = new Map();
  const text = (error) => (error instanceof Error ? error.message : String(error));

  const invoke = (command, args) =>
    new Promise((resolve) => {
      resolve(post({ cmd: command, args: args === undefined || args === null ? {} : args }));
    }).catch((error) => {
      throw text(error);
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

/*
 * Returns the page's IPC set-up as JavaScript text: a guarded function that defines
 * window.__LARKSPAN_IPC__ once, as a frozen, read-only, non-configurable object. Byte arguments go
 * by fetch POST, JSON arguments through the WebKit message handler's postMessage promise. Both
 * answers are unwrapped, resolving with the value or rejecting with the error.
 */
#include "larkspan/shell/ipc_script.hpp"

namespace lark::shell {

std::string ipc_script() {
  // The path literal given to fetch must stay equal to RAW_CALL_PREFIX. When args is undefined, it
  // is sent as {}.
  return R"JS((function () {
  if (window.__LARKSPAN_IPC__) return;
  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.larkspan;
  function unwrap(text) {
    var answer = JSON.parse(text);
    if (answer.ok) return answer.value;
    throw answer.error;
  }
  function invoke(cmd, args, options) {
    var headers = (options && options.headers) || {};
    if (args instanceof Uint8Array || args instanceof ArrayBuffer) {
      return fetch('/__ipc__/' + encodeURIComponent(cmd), { method: 'POST', body: args, headers: headers })
        .then(function (r) { return r.text(); })
        .then(unwrap);
    }
    if (!channel) return Promise.reject('The desktop host is not available.');
    return channel.postMessage(JSON.stringify({ cmd: cmd, args: args === undefined ? {} : args, headers: headers }))
      .then(unwrap);
  }
  Object.defineProperty(window, '__LARKSPAN_IPC__', {
    value: Object.freeze({ invoke: invoke }),
    writable: false,
    configurable: false,
  });
})();
)JS";
}

}  // namespace lark::shell

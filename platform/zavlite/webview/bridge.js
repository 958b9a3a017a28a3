// Page side of the web-view kit's bridge, run at document creation in the page's main world
// after qwebchannel.js. It defines window.<name> for each bridge object the container has, and
// runs again (adding only what is missing) when an object is set on a live document. It does
// nothing in documents outside the page bundle's folder (the host refuses their calls anyway).
// There it also defines window.kxHostSession, { origin }, for the host's session, if any: the
// server the pages talk to, as the host chose it (the token stays with the kit).
(function (objectNames, folder, sessionOrigin) {
    'use strict';

    function inBundle() {
        if (location.protocol !== 'file:' || !folder)
            return false;
        try {
            return decodeURIComponent(location.pathname).indexOf(folder) === 0;
        } catch (e) {
            return false;
        }
    }

    if (!inBundle())
        return;

    // Read-only and frozen: page script cannot point the document's other scripts elsewhere. A
    // document keeps the session it was created with.
    function defineHostSession() {
        if (typeof sessionOrigin !== 'string'
            || Object.prototype.hasOwnProperty.call(window, 'kxHostSession'))
            return;
        Object.defineProperty(window, 'kxHostSession', {
            value: Object.freeze({ origin: sessionOrigin }),
            enumerable: true,
            writable: false,
            configurable: false
        });
    }

    defineHostSession();
    if (objectNames.length === 0)
        return;

    function parseText(text) {
        try {
            return JSON.parse(text);
        } catch (e) {
            return text;
        }
    }

    function createKit() {
        var kit = {
            // Tells this document's answers from those meant for an earlier one.
            session: String(Date.now()) + '-' + Math.random().toString(36).slice(2),
            facades: {},
            bridge: null,
            waiting: []
        };
        var resolveReady;
        kit.ready = new Promise(function (resolve) { resolveReady = resolve; });

        kit.send = function (message) {
            if (!kit.bridge) {
                kit.waiting.push(message);
                return;
            }
            kit.bridge.invoke(message.name, kit.session, message.id, JSON.stringify({
                handler: message.handler, method: message.method, args: message.args
            }));
        };

        function onChannel(channel) {
            var bridge = channel.objects.kxWebView;
            bridge.answered.connect(function (name, session, id, text) {
                var facade = kit.facades[name];
                if (facade && session === kit.session)
                    facade.answer(id, text);
            });
            bridge.failed.connect(function (name, session, id, code, message) {
                var facade = kit.facades[name];
                if (facade && session === kit.session)
                    facade.fail(id, code, message);
            });
            bridge.eventRaised.connect(function (name, text) {
                Object.keys(kit.facades).forEach(function (key) {
                    kit.facades[key].raise(name, text);
                });
            });
            kit.bridge = bridge;
            kit.waiting.splice(0).forEach(kit.send);
            resolveReady();
        }

        // The transport may appear a little after document creation.
        function connect() {
            if (typeof QWebChannel !== 'function' || !window.qt || !window.qt.webChannelTransport) {
                setTimeout(connect, 5);
                return;
            }
            new QWebChannel(window.qt.webChannelTransport, onChannel);
        }
        connect();
        return kit;
    }

    function createFacade(kit, name) {
        var nextId = 1;
        var calls = {};
        var listeners = {};

        var api = {
            ready: kit.ready,

            call: function (handler, method, args, onAnswer) {
                var text;
                try {
                    text = JSON.stringify(args === undefined || args === null ? {} : args);
                } catch (e) {
                    return Promise.reject(e);
                }
                var id = nextId++;
                return new Promise(function (resolve, reject) {
                    calls[id] = {
                        resolve: resolve,
                        reject: reject,
                        onAnswer: typeof onAnswer === 'function' ? onAnswer : null,
                        answered: false
                    };
                    kit.send({ name: name, id: id, handler: String(handler),
                        method: String(method), args: text });
                });
            },

            on: function (eventName, listener) {
                (listeners[eventName] = listeners[eventName] || []).push(listener);
                return function () { api.off(eventName, listener); };
            },

            off: function (eventName, listener) {
                var list = listeners[eventName];
                if (!list)
                    return;
                var index = list.indexOf(listener);
                if (index >= 0)
                    list.splice(index, 1);
            }
        };

        var facade = {
            api: api,
            answer: function (id, text) {
                var call = calls[id];
                if (!call)
                    return;
                var value = parseText(text);
                if (!call.answered) {
                    call.answered = true;
                    call.resolve(value);
                    if (!call.onAnswer)
                        delete calls[id];
                }
                if (call.onAnswer) {
                    try {
                        call.onAnswer(value);
                    } catch (e) {
                        console.error(e);
                    }
                }
            },
            fail: function (id, code, message) {
                var call = calls[id];
                if (!call)
                    return;
                delete calls[id];
                if (call.answered)
                    return;
                var error = new Error(message);
                error.code = code;
                call.reject(error);
            },
            raise: function (eventName, text) {
                var list = listeners[eventName];
                if (!list)
                    return;
                var value = parseText(text);
                list.slice().forEach(function (listener) {
                    try {
                        listener(value, eventName);
                    } catch (e) {
                        console.error(e);
                    }
                });
            }
        };
        return facade;
    }

    var kit = window.__kxWebView || (window.__kxWebView = createKit());
    objectNames.forEach(function (name) {
        if (!kit.facades[name])
            kit.facades[name] = createFacade(kit, name);
        window[name] = kit.facades[name].api;
    });
})(/*KX_ARGUMENTS*/[], '', null);

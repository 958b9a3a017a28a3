// The share the receiving computer fetches the file by. The cloud's address is the origin of the
// host's session, which the kit gives this document as window.kxHostSession; a host without a
// session may name its cloud in cloud.json beside this page ({"base": "http://host:port"}).
(function () {
  'use strict';

  var requestTimeoutMs = 10000;

  function request(method, url, body, withCredentials) {
    return new Promise(function (resolve, reject) {
      var xhr = new XMLHttpRequest();
      xhr.open(method, url);
      xhr.timeout = requestTimeoutMs;
      xhr.withCredentials = withCredentials;
      if (body !== undefined)
        xhr.setRequestHeader('Content-Type', 'application/json');
      xhr.onload = function () {
        // A file read answers with status 0; an HTTP answer must be a success.
        var ok = xhr.status === 0 ? xhr.responseText !== '' : xhr.status >= 200 && xhr.status < 300;
        if (ok)
          resolve(xhr.responseText);
        else
          reject(new Error('status ' + xhr.status));
      };
      xhr.onerror = xhr.ontimeout = xhr.onabort = function () { reject(new Error('no answer')); };
      xhr.send(body === undefined ? null : JSON.stringify(body));
    });
  }

  // Each host's own session, unlike cloud.json, which every host run from one install shares.
  function sessionBase() {
    var session = window.kxHostSession;
    var origin = session ? session.origin : undefined;
    return typeof origin === 'string' && /^https?:\/\/[^\/?#]+$/i.test(origin) ? origin : null;
  }

  function cloudBase() {
    var fromSession = sessionBase();
    if (fromSession)
      return Promise.resolve(fromSession);
    return request('GET', 'cloud.json', undefined, false).then(function (text) {
      var base = JSON.parse(text).base;
      if (typeof base !== 'string' || !/^https?:\/\/[^\/?#]+/i.test(base))
        throw new Error('no cloud base');
      return base.replace(/\/+$/, '');
    });
  }

  // Resolves with the cid of a new share of the file. Without a cloud, or when it fails, the file
  // id itself serves as the cid, so the transfer goes on as before.
  function makeShare(fileId) {
    return cloudBase().then(function (base) {
      return request('POST', base + '/api/shares', { fileId: String(fileId) }, true);
    }).then(function (text) {
      var cid = JSON.parse(text).cid;
      if (typeof cid !== 'string' && typeof cid !== 'number')
        throw new Error('no cid');
      if (String(cid) === '')
        throw new Error('empty cid');
      return String(cid);
    }).catch(function () { return String(fileId); });
  }

  window.Cloud = { makeShare: makeShare };
  window.makeShare = makeShare;
})();

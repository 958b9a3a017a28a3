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

  // The share a cid names lives on the cloud it was made on.
  var shareBases = {};

  // A share id is 32 lower-case hex characters (suite/cloudserver/API.md); nothing else, least
  // of all the file id, goes to the other computer as one.
  function isShareId(cid) {
    return typeof cid === 'string' && /^[0-9a-f]{32}$/.test(cid);
  }

  function cidOf(text, fileId) {
    var cid = JSON.parse(text).cid;
    if (!isShareId(cid) || cid === String(fileId))
      throw new Error('no cid');
    return cid;
  }

  // Resolves with the cid of a new share of the file that only `account` can take; rejects
  // without a cloud, without an account, or when the cloud makes none. There is no other way to
  // hand a file over: a file id would let any computer that heard it open the sender's file.
  function makeShare(fileId, account) {
    if (typeof account !== 'string' || account === '')
      return Promise.reject(new Error('no account'));
    var base;
    return cloudBase().then(function (found) {
      base = found;
      return request('POST', base + '/api/shares',
        { fileId: String(fileId), account: account }, true);
    }).then(function (text) {
      var cid = cidOf(text, fileId);
      shareBases[cid] = base;
      return cid;
    });
  }

  function shareUrl(cid, suffix) {
    var base = shareBases[cid];
    return base ? base + '/api/shares/' + encodeURIComponent(cid) + suffix : null;
  }

  // Withdraws the share; resolves either way, since nothing is left to do when it fails.
  function withdrawShare(cid) {
    var url = shareUrl(cid, '');
    if (!url)
      return Promise.resolve(false);
    return request('DELETE', url, undefined, true).then(function () {
      delete shareBases[cid];
      return true;
    }, function () { return false; });
  }

  // Resolves with true only when the cloud says the bound account took its copy.
  function shareTaken(cid) {
    var url = shareUrl(cid, '/status');
    if (!url)
      return Promise.resolve(false);
    return request('GET', url, undefined, true).then(function (text) {
      var status = JSON.parse(text);
      return !!status && status.result === 'ok' && status.taken === true;
    }).catch(function () { return false; });
  }

  window.Cloud = {
    makeShare: makeShare,
    withdrawShare: withdrawShare,
    shareTaken: shareTaken,
    isShareId: isShareId,
    requestTimeoutMs: requestTimeoutMs
  };
  window.makeShare = makeShare;
})();

// "#/bubble": what other computers address to this one. Each request can be accepted or declined;
// a received file can be opened, shown, listed or handed on; cancellations and failures are
// said as such. The window follows the height of the list.
(function () {
  'use strict';

  var V = window.View;
  var D = window.Devices;
  var A = window.Access;
  var t = V.t;
  var el = V.el;

  var defaults = { receiveFileTimeoutSecond: 60 };
  // The reasons of rejectTask (src/jsbridge/README.md).
  var reasons = { byUser: 1, fetchFailed: 2, noFileInTime: 3, dismissed: 5 };
  // Why a sender withdrew its request (the "reason" of 32); an older sender names none, which
  // reads as withdrawn.
  var cancelStates = { expired: 'expired', withdrawn: 'cancelled', signedOut: 'cancelled' };
  // A card that ended leaves the bubble this long after its end (the history keeps it); one
  // with the focus inside stays until the focus leaves.
  var fadeMs = 5 * 60 * 1000;
  var fadeOutMs = 600;
  // Task ids of the cards that faded, for closeWebView (the newest maxKept).
  var faded = [];
  var sweepTimer = 0;
  // The largest size a JavaScript number holds exactly.
  var maxSize = 9007199254740991;
  // The newest cards shown; older ones are summed up in one line.
  var maxCards = 20;
  // Tasks kept at most; past it the oldest that ended go (those under way stay).
  var maxKept = 200;
  var underWay = { 'new': true, request: true, accepted: true, undelivered: true, fetching: true };
  // The plug-in gives a share lookup up after 30 s; the page waits a little longer for its word.
  var lookupWaitMs = 40000;

  // A task is one device's: {deviceId, taskId, state, fileId, fileName, fileSize, deviceInfo}.
  var state = { tes: {}, tasks: [] };
  var nodes = {};

  function seconds(key) {
    var value = Number(state.tes[key]);
    return value > 0 ? value : defaults[key];
  }

  function taskOf(deviceId, taskId) {
    for (var i = 0; i < state.tasks.length; ++i) {
      if (state.tasks[i].deviceId === deviceId && state.tasks[i].taskId === taskId)
        return state.tasks[i];
    }
    return null;
  }

  // Another device naming a task id of the list gets no card of its own: the answer to one of
  // the two would be taken for the other's.
  function heldByAnother(deviceId, taskId) {
    return state.tasks.some(function (task) {
      return task.taskId === taskId && task.deviceId !== deviceId;
    });
  }

  function args(task, extra) {
    var result = { taskId: task.taskId, deviceInfo: task.deviceInfo };
    Object.keys(extra || {}).forEach(function (key) { result[key] = extra[key]; });
    return result;
  }

  // The sender hears once that this computer gave up on the file, so that its row ends too.
  function tellSender(task, reason) {
    if (task.told)
      return;
    task.told = true;
    V.call('rejectTask', args(task, { reason: reason }));
  }

  function changed(task) {
    task.dirty = true;
    noteEnd(task);
    render();
  }

  // --- cards that ended fade ---

  function isLive(task) {
    var failed = !!window.BubbleCard.errorStates[task.state];
    return !!underWay[task.state] || (failed && task.retryable);
  }

  function noteEnd(task) {
    if (isLive(task)) {
      task.endedAt = 0;
      return;
    }
    if (!task.endedAt)
      task.endedAt = Date.now();
    scheduleSweep(task.endedAt + fadeMs - Date.now());
  }

  function scheduleSweep(delay) {
    if (sweepTimer)
      return;
    sweepTimer = setTimeout(function () {
      sweepTimer = 0;
      sweep(Date.now());
    }, Math.max(delay, 0));
  }

  function hasFocus(task) {
    return !!task.node && task.node.contains(document.activeElement);
  }

  // Cards past their time first fade, then leave; the next due one is waited for.
  function sweep(now) {
    var next = Infinity;
    var gone = [];
    state.tasks.forEach(function (task) {
      if (isLive(task) || !task.endedAt)
        return;
      var due = task.endedAt + fadeMs;
      if (due > now || hasFocus(task)) {
        next = Math.min(next, due > now ? due : now + fadeMs);
      } else if (!task.fading) {
        task.fading = true;
        if (task.node)
          task.node.classList.add('fading');
        next = Math.min(next, now + fadeOutMs);
      } else {
        gone.push(task);
      }
    });
    if (gone.length) {
      gone.forEach(function (task) {
        clearTimeout(task.retryTimer);
        state.tasks.splice(state.tasks.indexOf(task), 1);
        faded.push(task.taskId);
      });
      faded = faded.slice(-maxKept);
      if (state.tasks.length === 0) {
        closeBubble();
        return;
      }
      render();
    }
    if (next !== Infinity)
      scheduleSweep(next - Date.now());
  }

  // --- building the page ---

  function build(root) {
    var page = el('div', 'page bubble');
    var bar = el('header', 'bar small');
    bar.appendChild(el('span', 'logo'));
    nodes.title = el('h1', 'bar-title', t('bubbleTitle'));
    bar.appendChild(nodes.title);
    nodes.close = V.button('bar-close', '', dismissAndClose);
    nodes.close.setAttribute('aria-label', t('close'));
    nodes.close.title = t('close');
    bar.appendChild(nodes.close);
    nodes.list = el('ul', 'task-list');
    nodes.list.id = 'tasks';
    page.appendChild(bar);
    page.appendChild(nodes.list);
    nodes.scrollMark = window.ScrollMark.attach(nodes.list);
    nodes.status = A.liveRegion('bubbleStatus', 'polite');
    nodes.alert = A.liveRegion('bubbleAlert', 'assertive');
    page.appendChild(nodes.status);
    page.appendChild(nodes.alert);
    window.BubbleCard.init({ accept: accept, reject: reject, retry: retry, isLive: isLive });
    // The window's own close control (Alt+F4) counts as the close button.
    V.on('event.crossaccount.closeRequested', dismissAndClose);
    window.BubbleAccess.init({ state: state, nodes: nodes, noteOf: window.BubbleCard.noteOf,
      reject: reject, dismissAndClose: dismissAndClose });
    root.appendChild(page);
    V.followHeight(page, function (height) {
      V.call('setWebHeight', { height: height });
    });
    render();
  }

  // Only what changed is built again: a card whose task changed, a new one at the top; cards
  // past the newest maxCards leave the page and are counted in one line.
  function render() {
    document.title = t('bubbleTitle');
    nodes.title.textContent = t('bubbleTitle');
    nodes.close.setAttribute('aria-label', t('close'));
    var restoreFocus = A.rememberFocus(nodes.list);
    renderList();
    restoreFocus();
    nodes.scrollMark();
  }

  function renderList() {
    var list = nodes.list;
    if (state.tasks.length === 0) {
      V.clear(list);
      list.appendChild(el('li', 'task-empty', t('bubbleEmpty')));
      return;
    }
    // Newest first: what just came is what the user looks for.
    var shown = state.tasks.slice(-maxCards).reverse();
    var hidden = state.tasks.length - shown.length;
    var kept = new Set(hidden > 0 && nodes.more ? [nodes.more] : []);
    shown.forEach(function (task) {
      if (!task.node || task.dirty) {
        window.BubbleAccess.announce(task);
        var card = window.BubbleCard.card(task);
        if (task.node && task.node.parentNode === list)
          list.replaceChild(card, task.node);
        task.node = card;
        task.dirty = false;
      }
      kept.add(task.node);
    });
    Array.prototype.slice.call(list.children).forEach(function (child) {
      if (!kept.has(child))
        list.removeChild(child);
    });
    state.tasks.slice(0, -maxCards).forEach(function (task) { task.node = null; });
    var cursor = list.firstChild;
    shown.forEach(function (task) {
      if (cursor !== task.node)
        list.insertBefore(task.node, cursor);
      cursor = task.node.nextSibling;
    });
    if (hidden > 0) {
      if (!nodes.more)
        nodes.more = el('li', 'task-more');
      nodes.more.textContent = t('moreTasks', { n: hidden });
      if (list.lastChild !== nodes.more)
        list.appendChild(nodes.more);
    }
  }

  // --- the user's answers ---

  // The sender makes the share and sends it within a few cloud requests (10 s each); a file
  // that has not come within receiveFileTimeoutSecond of the agreement will not come: the sender
  // is gone or the network between the two is cut.
  function accept(task) {
    if (task.state !== 'request')
      return;
    clearTimeout(task.timer);
    task.state = 'accepted';
    task.acceptedAt = Date.now();
    task.timer = setTimeout(function () {
      if (task.state === 'accepted') {
        task.state = 'nofile';
        tellSender(task, reasons.noFileInTime);
        changed(task);
      }
    }, seconds('receiveFileTimeoutSecond') * 1000);
    changed(task);
    V.call('receiveTask', args(task));
  }

  // An agreement that did not arrive can be sent again while the sender may still wait for it,
  // as long as the request itself would have lasted.
  function retry(task) {
    if (!task.retryable)
      return;
    clearTimeout(task.retryTimer);
    task.retryable = false;
    if (task.state === 'undelivered') {
      task.state = 'request';
      accept(task);
    } else if (task.state === 'failed') {
      fetchAgain(task);
    }
  }

  // The sender keeps its share for a while after hearing the fetch failed: the plug-in looks it
  // up once more.
  function fetchAgain(task) {
    task.state = 'fetching';
    task.timer = setTimeout(function () {
      if (task.state === 'fetching')
        onFetchFailed(task);
    }, lookupWaitMs);
    changed(task);
    V.call('retryTask', args(task));
  }

  // The fetch can be tried again for as long as this computer would have waited for the file.
  function offerRetryUntil(task, deadline) {
    clearTimeout(task.retryTimer);
    var left = deadline - Date.now();
    task.retryable = left > 0;
    if (task.retryable) {
      task.retryTimer = setTimeout(function () {
        task.retryable = false;
        changed(task);
      }, left);
    }
  }

  function onFetchFailed(task) {
    clearTimeout(task.timer);
    task.state = 'failed';
    tellSender(task, reasons.fetchFailed);
    offerRetryUntil(task, task.acceptedAt + seconds('receiveFileTimeoutSecond') * 1000);
    changed(task);
  }

  function onUndelivered(task) {
    if (task.state !== 'accepted')
      return;
    clearTimeout(task.timer);
    task.state = 'undelivered';
    offerRetryUntil(task, task.requestedAt + seconds('receiveFileTimeoutSecond') * 1000);
  }

  function reject(task) {
    if (task.state !== 'request')
      return;
    clearTimeout(task.timer);
    V.call('rejectTask', args(task, { reason: reasons.byUser }));
    state.tasks.splice(state.tasks.indexOf(task), 1);
    if (state.tasks.length === 0)
      closeBubble();
    else
      render();
  }

  // The user closed the bubble over requests still unanswered: each sender hears at once that
  // its request was dismissed, instead of waiting out its time.
  function dismissAndClose() {
    state.tasks.forEach(function (task) {
      if (task.state === 'request') {
        clearTimeout(task.timer);
        task.state = 'dismissed';
        V.call('rejectTask', args(task, { reason: reasons.dismissed }));
      }
    });
    closeBubble();
  }

  // What was shown is not shown again: the bubble gets every task id of the list to ignore,
  // those that faded too.
  function closeBubble() {
    var ids = faded.concat(state.tasks.map(function (task) { return task.taskId; }));
    faded = [];
    clearTimeout(sweepTimer);
    sweepTimer = 0;
    state.tasks.forEach(function (task) {
      clearTimeout(task.timer);
      clearTimeout(task.retryTimer);
    });
    state.tasks = [];
    render();
    V.call('closeWebView', { taskIdList: ids.join(',') });
  }

  // --- what the other computers say ---

  function forgetEnded() {
    for (var i = 0; i < state.tasks.length && state.tasks.length > maxKept; ++i) {
      if (!underWay[state.tasks[i].state]) {
        clearTimeout(state.tasks[i].retryTimer);
        state.tasks.splice(i--, 1);
      }
    }
  }

  // The card keeps the device of the request that made it.
  function ensureTask(deviceId, status) {
    var id = String(status.taskId);
    var task = taskOf(deviceId, id);
    if (!task) {
      task = { deviceId: deviceId, taskId: id, state: 'new', fileId: '', fileName: '',
        fileSize: null, endedAt: 0, fading: false, timer: 0, retryTimer: 0, retryable: false, finished: false, told: false,
        requestedAt: Date.now(), acceptedAt: Date.now(), node: null, dirty: true,
        deviceInfo: status.deviceInfo || {} };
      state.tasks.push(task);
      forgetEnded();
    }
    if (status.fileName)
      task.fileName = String(status.fileName);
    var size = status.fileSize;
    // 0 is no size: what a message without one says.
    if (typeof size === 'number' && size > 0 && size <= maxSize && Math.floor(size) === size)
      task.fileSize = size;
    return task;
  }

  function onRequest(task) {
    if (task.state !== 'new')
      return;
    task.state = 'request';
    task.requestedAt = Date.now();
    task.timer = setTimeout(function () {
      if (task.state === 'request') {
        task.state = 'expired';
        changed(task);
      }
    }, seconds('receiveFileTimeoutSecond') * 1000);
  }

  // The file is here once the bubble knows its share: the sender hears it was received.
  function onReceived(task, status) {
    clearTimeout(task.timer);
    clearTimeout(task.retryTimer);
    task.state = 'received';
    task.fileId = String(status.fileId || '');
    if (!task.finished) {
      task.finished = true;
      V.call('finishTask', args(task));
    }
  }

  function onTaskStatus(status) {
    var deviceId = D.deviceIdOf(status.deviceInfo);
    var taskId = String(status.taskId);
    if (!deviceId || heldByAnother(deviceId, taskId))
      return;
    var known = taskOf(deviceId, taskId);
    if (!known && status.taskType !== 30 && status.taskType !== 31)
      return;
    var task = ensureTask(deviceId, status);
    switch (status.taskType) {
    case 30:
      onRequest(task);
      break;
    case 31:
      onReceived(task, status);
      break;
    case 32:
      clearTimeout(task.timer);
      if (task.state !== 'received') {
        var known = Object.prototype.hasOwnProperty.call(cancelStates, status.reason);
        task.cancelReason = known ? status.reason : 'withdrawn';
        task.state = known ? cancelStates[status.reason] : 'cancelled';
      }
      break;
    case 33:
      if (task.state === 'received')
        return;
      onFetchFailed(task);
      return;
    case 34:
      // The agreement did not reach the sender: no file will come for it.
      onUndelivered(task);
      break;
    default:
      return;
    }
    changed(task);
  }

  function start(root) {
    V.on('event.crossaccount.update.taskStatus', onTaskStatus);
    build(root);
    V.call('pageReady');
    V.call('getTesData').then(function (tes) { state.tes = tes; });
    V.call('getBasicInfo').then(function (info) {
      if (typeof info.language === 'string' && info.language) {
        window.Texts.choose(info.language);
        state.tasks.forEach(function (task) { task.dirty = true; });
        render();
      }
    });
  }

  // sweep(now) lets the page tests see what the bubble holds at a later time.
  window.BubblePage = { start: start, state: state, sweep: sweep, fadeMs: fadeMs };
})();

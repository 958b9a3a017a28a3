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
  var reasons = { byUser: 1, fetchFailed: 2, noFileInTime: 3 };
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
    render();
  }

  // --- building the page ---

  function build(root) {
    var page = el('div', 'page bubble');
    var bar = el('header', 'bar small');
    bar.appendChild(el('span', 'logo'));
    nodes.title = el('h1', 'bar-title', t('bubbleTitle'));
    bar.appendChild(nodes.title);
    nodes.close = V.button('bar-close', '', closeBubble);
    nodes.close.setAttribute('aria-label', t('close'));
    nodes.close.title = t('close');
    bar.appendChild(nodes.close);
    nodes.list = el('ul', 'task-list');
    nodes.list.id = 'tasks';
    page.appendChild(bar);
    page.appendChild(nodes.list);
    nodes.status = A.liveRegion('bubbleStatus', 'polite');
    nodes.alert = A.liveRegion('bubbleAlert', 'assertive');
    page.appendChild(nodes.status);
    page.appendChild(nodes.alert);
    window.BubbleAccess.init({ state: state, nodes: nodes, noteOf: noteOf, reject: reject,
      declineAndClose: declineAndClose });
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
        var card = taskCard(task);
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

  function taskCard(task) {
    var card = el('li', 'task');
    card.dataset.taskId = task.taskId;
    card.dataset.deviceId = task.deviceId;
    card.dataset.state = task.state;
    card.dataset.focusKey = task.deviceId + '\n' + task.taskId;
    card.tabIndex = -1;

    var head = el('div', 'task-head');
    head.appendChild(el('div', 'avatar small'));
    var who = el('div', 'task-who');
    var line = el('div', 'task-line');
    line.appendChild(V.nameEl('span', 'device-name', D.deviceNameOf(task.deviceInfo)));
    var verb = task.state === 'received' ? 'receivedFile' : 'incomingRequest';
    line.appendChild(el('span', 'task-verb', ' ' + t(verb)));
    who.appendChild(line);
    who.appendChild(senderAccount(task.deviceInfo));
    head.appendChild(who);
    card.appendChild(head);

    var file = el('div', 'task-file');
    file.appendChild(V.fileIcon(task.fileName, ''));
    var fileText = el('div', 'file-text');
    fileText.appendChild(V.fileNameEl('div', 'file-name', task.fileName));
    if (Number(task.fileSize) > 0)
      fileText.appendChild(el('div', 'file-size', V.formatSize(task.fileSize)));
    file.appendChild(fileText);
    card.appendChild(file);

    var note = noteOf(task);
    if (note)
      card.appendChild(note);
    var actions = actionsOf(task);
    if (actions)
      card.appendChild(actions);
    return card;
  }

  // The account as the cloud names it, vouched by the service; never what the sender claims.
  function senderAccount(device) {
    var vouched = D.vouchedOf(device);
    if (!vouched.vouched)
      return el('div', 'device-account unverified', t('notVerified'));
    return V.sentenceEl('div', 'device-account', 'account', { name: vouched.name || vouched.account });
  }

  function noteOf(task) {
    var notes = {
      accepted: ['task-note', 'waitingForFile'],
      fetching: ['task-note', 'fetchingAgain'],
      cancelled: ['task-note muted', 'cancelledBySender'],
      expired: ['task-note muted', 'expired'],
      failed: ['task-note error', 'fetchFailed', 'fetchFailedText'],
      nofile: ['task-note error', 'noFileInTime', 'noFileInTimeText'],
      undelivered: ['task-note error', 'agreeUndelivered']
    };
    var entry = notes[task.state];
    if (!entry)
      return null;
    var note = el('div', entry[0]);
    if (task.state === 'accepted' || task.state === 'fetching')
      note.appendChild(el('span', 'spinner small'));
    note.appendChild(el('span', 'task-note-text', t(entry[1])));
    if (entry[2])
      note.appendChild(el('div', 'task-note-detail', t(entry[2])));
    return note;
  }

  // A button of a card, named for a screen reader with the sender and the file. One double click
  // answers one card, not the card that takes its place.
  function cardButton(task, className, text, label, action) {
    var button = V.button(className, text, A.firstClickOnly(action));
    button.dataset.action = className.split(' ').pop();
    button.setAttribute('aria-label',
      t(label, { device: D.deviceNameOf(task.deviceInfo), file: task.fileName }));
    return button;
  }

  function actionsOf(task) {
    var box = el('div', 'task-actions');
    if (task.state === 'request') {
      box.appendChild(cardButton(task, 'btn reject', t('reject'), 'declineFrom', function () {
        reject(task);
      }));
      box.appendChild(cardButton(task, 'btn primary accept', t('accept'), 'acceptFrom',
        function () { accept(task); }));
      return box;
    }
    if ((task.state === 'undelivered' || task.state === 'failed') && task.retryable) {
      box.appendChild(cardButton(task, 'btn primary retry', t('retry'), 'retryNamed',
        function () { retry(task); }));
      return box;
    }
    if (task.state !== 'received')
      return null;
    var links = el('div', 'task-links');
    links.appendChild(V.button('link received-files', t('receivedFiles'), function () {
      V.call('lookReceiveFile', { fileName: task.fileName });
    }));
    links.appendChild(V.button('link transfer-helper', t('transferHelper'), function () {
      V.call('sendFileByTransferHelper', {
        fileId: task.fileId, fileName: task.fileName, fileSize: String(task.fileSize || 0)
      });
    }));
    box.appendChild(links);
    box.appendChild(cardButton(task, 'btn open-location', t('openLocation'), 'showNamed',
      function () { V.call('openCloudLocation', { fileId: task.fileId }); }));
    box.appendChild(cardButton(task, 'btn primary open-file', t('openFile'), 'openNamed',
      function () { V.call('openCloudFile', { fileId: task.fileId }); }));
    return box;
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

  // The user dismissed every request still unanswered.
  function declineAndClose() {
    state.tasks.forEach(function (task) {
      if (task.state === 'request') {
        task.state = 'declined';
        V.call('rejectTask', args(task, { reason: reasons.byUser }));
      }
    });
    closeBubble();
  }

  // What was shown is not shown again: the bubble gets every task id of the list to ignore.
  function closeBubble() {
    var ids = state.tasks.map(function (task) { return task.taskId; });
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
        fileSize: 0, timer: 0, retryTimer: 0, retryable: false, finished: false, told: false,
        requestedAt: Date.now(), acceptedAt: Date.now(), node: null, dirty: true,
        deviceInfo: status.deviceInfo || {} };
      state.tasks.push(task);
      forgetEnded();
    }
    if (status.fileName)
      task.fileName = String(status.fileName);
    if (status.fileSize)
      task.fileSize = Number(status.fileSize) || 0;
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
      if (task.state !== 'received')
        task.state = 'cancelled';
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

  window.BubblePage = { start: start, state: state };
})();

// One card of "#/bubble": who sent it and when, the file and its size, where the transfer
// stands, and the buttons for it. Each button names the sender and the file for a screen reader
// and ignores the second click of a double click.
(function () {
  'use strict';

  var V = window.View;
  var D = window.Devices;
  var A = window.Access;
  var t = V.t;
  var el = V.el;
  var page = null; // {accept, reject, retry, isLive}

  function taskCard(task) {
    var card = el('li', 'task');
    card.dataset.taskId = task.taskId;
    card.dataset.deviceId = task.deviceId;
    card.dataset.state = task.state;
    card.dataset.focusKey = task.deviceId + '\n' + task.taskId;
    card.dataset.outcome = outcomeOf(task);
    card.tabIndex = -1;
    if (task.fading)
      card.classList.add('fading');

    var head = el('div', 'task-head');
    head.appendChild(el('div', 'avatar small'));
    var who = el('div', 'task-who');
    var line = el('div', 'task-line');
    line.appendChild(V.nameEl('span', 'device-name', D.deviceNameOf(task.deviceInfo)));
    line.appendChild(el('span', 'task-verb', ' ' + t(verbs[task.state] || 'incomingRequest')));
    who.appendChild(line);
    who.appendChild(senderAccount(task.deviceInfo));
    head.appendChild(who);
    head.appendChild(timeOf(task));
    card.appendChild(head);

    var file = el('div', 'task-file');
    file.appendChild(V.fileIcon(task.fileName, ''));
    var fileText = el('div', 'file-text');
    fileText.appendChild(V.fileNameEl('div', 'file-name', task.fileName));
    fileText.appendChild(el('div', 'file-size',
      task.fileSize === null ? t('unknownSize') : V.formatSize(task.fileSize)));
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

  // What the card's head says the sender did, by where the transfer stands.
  var verbs = {
    request: 'incomingRequest', received: 'receivedFile', accepted: 'verbSending',
    fetching: 'verbSending', undelivered: 'verbSending', failed: 'verbFailed', nofile: 'verbFailed',
    expired: 'verbEnded', cancelled: 'verbEnded'
  };
  var errorStates = { failed: true, nofile: true, undelivered: true };

  function outcomeOf(task) {
    if (errorStates[task.state])
      return 'error';
    if (task.state === 'received')
      return 'done';
    return page.isLive(task) ? 'live' : 'ended';
  }

  function twoDigits(n) {
    return (n < 10 ? '0' : '') + n;
  }

  // The clock time the request came, in the card's head.
  function timeOf(task) {
    var at = new Date(task.requestedAt);
    var node = el('time', 'task-time', twoDigits(at.getHours()) + ':' + twoDigits(at.getMinutes()));
    node.dateTime = at.toISOString();
    node.title = t('arrivedAt', { time: node.textContent });
    return node;
  }

  // The account as the cloud names it, vouched by the service; never what the sender claims.
  // A display name of only blanks gives way to the account id: the line is never a bare word.
  function senderAccount(device) {
    var vouched = D.vouchedOf(device);
    var shown = vouched.name.trim() ? vouched.name : vouched.account;
    if (!vouched.vouched || !shown.trim())
      return el('div', 'device-account unverified', t('notVerified'));
    return V.sentenceEl('div', 'device-account', 'account', { name: shown });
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
    // The sender's word on why it withdrew: its wait ran out, or its user signed out.
    if (task.cancelReason === 'expired' && task.state === 'expired')
      entry = ['task-note muted', 'expiredBySender'];
    else if (task.cancelReason === 'signedOut' && task.state === 'cancelled')
      entry = ['task-note muted', 'signedOutSender'];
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
        page.reject(task);
      }));
      box.appendChild(cardButton(task, 'btn primary accept', t('accept'), 'acceptFrom',
        function () { page.accept(task); }));
      return box;
    }
    if ((task.state === 'undelivered' || task.state === 'failed') && task.retryable) {
      box.appendChild(cardButton(task, 'btn primary retry', t('retry'), 'retryNamed',
        function () { page.retry(task); }));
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

  window.BubbleCard = {
    init: function (context) { page = context; },
    card: taskCard,
    noteOf: noteOf,
    errorStates: errorStates
  };
})();

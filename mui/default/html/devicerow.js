// One row of the "#/share" list: who the computer is, its newest transfers, what its request
// is doing and the buttons for it. Each button names the computer and the file, and the row
// ignores the second click of a double click (Cancel takes the place of Send).
(function () {
  'use strict';

  var V = window.View;
  var D = window.Devices;
  var A = window.Access;
  var t = V.t;
  var el = V.el;
  var historyRowsShown = 3;
  var active = { waiting: true, agreed: true, sent: true, checking: true, notreceived: true };
  var page = null; // {state, requestSend, cancelTask}

  function isFrequent(records) {
    var now = Date.now();
    var within = function (days) {
      return records.filter(function (r) {
        return now - Number(r.msgTime) <= days * 24 * 3600 * 1000;
      }).length;
    };
    var pairs = [['sendEachOtherDays', 'sendEachOtherTimes'],
      ['cumulativeSendDays', 'cumulativeSendTimes']];
    return pairs.some(function (pair) {
      var days = Number(page.state.tes[pair[0]]);
      var times = Number(page.state.tes[pair[1]]);
      return days > 0 && times > 0 && within(days) >= times;
    });
  }

  function nameOf(entry) {
    return D.deviceNameOf(entry.record.device) || entry.record.name || '';
  }

  function statusText(entry) {
    var task = entry.task;
    if (!task && !entry.offline)
      return '';
    return entry.offline && (!task || active[task.state]) ? t('stateOffline')
      : t(task.failure || statusKeys[task.state], { device: nameOf(entry) });
  }

  function historyRows(records) {
    var list = el('ul', 'history');
    if (records.length === 0) {
      list.appendChild(el('li', 'history-none', t('historyNone')));
      return list;
    }
    records.slice(0, historyRowsShown).forEach(function (record) {
      var names = { who: String(record.deviceName || record.userId || ''),
        file: D.fileNameOfRecord(record) };
      var key = record.msgType === 1 ? (names.file ? 'historySentFile' : 'historySent')
        : record.msgType === 2 ? (names.file ? 'historyReceivedFile' : 'historyReceived')
          : 'historyOther';
      var row = el('li', 'history-row');
      row.dataset.type = String(record.msgType);
      row.appendChild(V.sentenceEl('span', 'history-what', key, names));
      row.appendChild(el('span', 'history-when', V.timeAgo(record.msgTime)));
      list.appendChild(row);
    });
    return list;
  }

  var cancellable = { waiting: true, agreed: true, sent: true, notreceived: true };
  var statusKeys = {
    waiting: 'stateWaiting', agreed: 'stateAgreed', sent: 'stateSent',
    finished: 'stateFinished', rejected: 'stateRejected', cancelled: 'stateCancelled',
    timedout: 'stateTimedOut', failed: 'stateFailed', checking: 'stateChecking',
    notreceived: 'failFetchRetry', dismissed: 'stateDismissed'
  };

  // What tells the computer apart: the account the service vouches for, or that there is none;
  // next to another of the same name also the account id, a fingerprint of the device id and
  // whether the two ever exchanged a file.
  function identityLines(main, entry) {
    var vouched = D.vouchedOf(entry.record.device);
    var twin = D.hasTwin(entry, page.state.devices);
    if (!vouched.vouched) {
      main.appendChild(el('div', 'device-account unverified', t('notVerified')));
    } else {
      // A display name of only blanks gives way to the account id: never a bare "Account".
      var name = vouched.name.trim() ? vouched.name : vouched.account;
      main.appendChild(twin && name !== vouched.account
        ? V.sentenceEl('div', 'device-account', 'accountWithId', { name: name, id: vouched.account })
        : V.sentenceEl('div', 'device-account', 'account', { name: name }));
    }
    if (!twin)
      return;
    var details = el('div', 'device-twin');
    details.appendChild(el('span', 'device-fingerprint',
      t('fingerprint', { id: D.fingerprint(entry.id) })));
    if (D.latestTransfer(entry.record.transferRecord) === 0)
      details.appendChild(el('span', 'badge new', t('newDevice')));
    main.appendChild(details);
  }

  function deviceRow(entry) {
    var record = entry.record;
    var task = entry.task;
    var row = el('li', 'device');
    row.dataset.deviceId = entry.id;
    row.dataset.focusKey = entry.id;
    row.tabIndex = -1;
    row.dataset.state = task ? task.state : 'idle';
    if (entry.offline)
      row.classList.add('offline');

    row.appendChild(el('div', 'avatar'));
    var main = el('div', 'device-main');
    var line = el('div', 'device-line');
    line.appendChild(V.nameEl('span', 'device-name', nameOf(entry)));
    if (isFrequent(record.transferRecord || []))
      line.appendChild(el('span', 'badge', t('frequent')));
    main.appendChild(line);
    identityLines(main, entry);
    main.appendChild(historyRows(record.transferRecord || []));
    if (task || entry.offline) {
      var status = el('div', 'device-status');
      status.dataset.state = task ? task.state : 'offline';
      if (task && active[task.state] && task.state !== 'notreceived' && !entry.offline)
        status.appendChild(el('span', 'spinner small'));
      status.appendChild(el('span', 'device-status-text', statusText(entry)));
      // Written again each second by requests.js; a timer, not a live region.
      var left = window.ShareRequests.timeLeftText(task);
      if (left) {
        var countdown = el('span', 'device-countdown', left);
        countdown.setAttribute('role', 'timer');
        status.appendChild(countdown);
      }
      main.appendChild(status);
    }
    row.appendChild(main);
    row.appendChild(deviceAction(entry));
    return row;
  }

  // Cancel takes the place of Send: the row ignores the second click of a double click, and
  // each button names the computer and the file for a screen reader.
  function deviceAction(entry) {
    var box = el('div', 'device-action');
    var task = entry.task;
    var names = { device: nameOf(entry), file: page.state.info.fileName };
    // A computer that went offline keeps its Cancel: the wait for it still has a way out.
    if (entry.offline && (!task || active[task.state])) {
      if (task && cancellable[task.state])
        box.appendChild(cancelButton(entry, names));
      return box;
    }
    if (task && cancellable[task.state])
      box.appendChild(cancelButton(entry, names));
    if (!task || !active[task.state] || task.state === 'notreceived') {
      var retry = task && (task.state === 'timedout' || task.state === 'failed'
        || task.state === 'notreceived');
      var again = task && task.state === 'finished';
      var send = V.button('btn primary send',
        retry ? t('tryAgain') : again ? t('sendAgain') : t('send'),
        A.firstClickOnly(function () { page.requestSend(entry); }));
      send.dataset.action = 'send';
      send.setAttribute('aria-label',
        t(retry ? 'tryAgainTo' : again ? 'sendAgainTo' : 'sendTo', names));
      send.disabled = !page.state.info.fileId;
      box.appendChild(send);
    }
    return box;
  }

  function cancelButton(entry, names) {
    var cancel = V.button('btn cancel', t('cancel'), A.firstClickOnly(function () {
      page.cancelTask(entry);
    }));
    cancel.dataset.action = 'cancel';
    cancel.setAttribute('aria-label', t('cancelTo', names));
    return cancel;
  }

  window.DeviceRow = {
    init: function (context) { page = context; },
    nameOf: nameOf,
    statusText: statusText,
    deviceRow: deviceRow
  };
})();

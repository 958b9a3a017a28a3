// The life of one request of the "#/share" page: asked, agreed, the share made for the account of
// the computer the user picked, sent, and received only once the cloud says the copy was taken.
// A share that is not taken in the end is withdrawn.
(function () {
  'use strict';

  var V = window.View;
  var D = window.Devices;
  var page = null; // {state, render, seconds}
  // The ends of a request that leave a share nobody will take.
  var endsUntaken = { failed: true, cancelled: true, rejected: true, timedout: true,
    dismissed: true };
  // The reasons of a reject_transFile (src/jsbridge/README.md).
  var reasonBusy = 4;
  var reasonFetchFailed = 2;
  var reasonDismissed = 5;
  // The taskType the plug-in raises for a request that did not reach the device.
  var requestUndelivered = 13;
  // How often the time left of a waiting request is written on its row.
  var tickMs = 1000;
  var ticker = 0;
  // A request that could not leave may be told before its task id reaches the page: the ids
  // heard so, the newest few.
  var undeliveredEarly = [];
  var maxEarly = 16;
  var failureOfReason = { 2: 'failFetchFailed', 3: 'failNoFileArrived' };
  var cancellable = { waiting: true, agreed: true, sent: true, notreceived: true };

  function setTask(entry, task) {
    var state = page.state;
    if (entry.task) {
      clearTimeout(entry.task.timer);
      if (entry.task.taskId)
        delete state.tasks[entry.task.taskId];
    }
    entry.task = task;
    if (task && task.taskId)
      state.tasks[task.taskId] = entry;
  }

  function finish(entry, task, next, failure) {
    if (entry.task !== task)
      return;
    clearTimeout(task.timer);
    task.state = next;
    task.failure = failure || '';
    if (endsUntaken[next])
      withdraw(task);
    page.render();
  }

  // A share nobody is to take any more goes; one taken is left to its owner.
  function withdraw(task) {
    if (task.cid && !task.withdrawn) {
      task.withdrawn = true;
      window.Cloud.withdrawShare(task.cid);
    }
  }

  // The module keeps the finished transfer in its history too; the row shows it at once rather
  // than with the next search.
  function noteSent(entry, task) {
    var records = (entry.record.transferRecord || []).slice();
    records.unshift({ msgType: 1, msgTime: Date.now(), deviceName: D.deviceNameOf(task.device),
      userId: D.vouchedOf(task.device).account, fileName: page.state.info.fileName });
    entry.record.transferRecord = records;
  }

  // reason: "expired", "withdrawn" or "signedOut", so that the other computer words it right.
  function cancelToDevice(task, reason) {
    V.call('cancelsTransFileToOthers', { taskId: task.taskId, deviceInfo: task.device,
      reason: reason || 'withdrawn' });
  }

  // --- the time left of a waiting request ---

  function secondsLeft(task) {
    return Math.max(0, Math.ceil((task.deadline - Date.now()) / 1000));
  }

  // "1:58 left"; empty until the wait has started.
  function timeLeftText(task) {
    if (!task || task.state !== 'waiting' || !task.deadline)
      return '';
    var left = secondsLeft(task);
    var seconds = left % 60;
    return V.t('timeLeft', { time: Math.floor(left / 60) + ':' + (seconds < 10 ? '0' : '')
      + seconds });
  }

  function anyWaiting() {
    return Object.keys(page.state.tasks).some(function (id) {
      var task = page.state.tasks[id].task;
      return task && task.state === 'waiting' && task.deadline;
    });
  }

  // Only the countdown's text changes each second: the row is not built again, and the live
  // region hears the row's changes of state alone.
  function tick() {
    Object.keys(page.state.tasks).forEach(function (id) {
      var entry = page.state.tasks[id];
      var node = document.querySelector('.device[data-device-id="' + cssEscape(entry.id)
        + '"] .device-countdown');
      if (node)
        node.textContent = timeLeftText(entry.task);
    });
    if (!anyWaiting()) {
      clearInterval(ticker);
      ticker = 0;
    }
  }

  function cssEscape(text) {
    return window.CSS && CSS.escape ? CSS.escape(text) : String(text).replace(/["\\]/g, '\\$&');
  }

  function startTicker() {
    if (!ticker)
      ticker = setInterval(tick, tickMs);
  }

  // The task keeps the device it was asked of: whatever a later search says, replies count only
  // from it and the share is made for its account.
  function requestSend(entry) {
    var info = page.state.info;
    // The receiver that could not fetch the last share gets no second chance at it.
    if (entry.task && entry.task.state === 'notreceived') {
      cancelToDevice(entry.task);
      withdraw(entry.task);
    }
    var device = entry.record.device;
    var task = { taskId: '', state: 'waiting', timer: 0, cancelAsked: false, device: device,
      cid: '', failure: '', deadline: 0 };
    setTask(entry, task);
    page.render();
    var request = { fileName: info.fileName, fileId: info.fileId, deviceInfo: device };
    // The receiver sees the size before it decides; a size the host did not give is left out.
    if (/^\d{1,15}$/.test(info.fileSize))
      request.fileSize = Number(info.fileSize);
    V.call('requestTransFileToOther', request).then(function (reply) {
      if (entry.task !== task)
        return;
      if (reply.result !== true || !reply.taskId) {
        finish(entry, task, 'failed');
        return;
      }
      task.taskId = String(reply.taskId);
      page.state.tasks[task.taskId] = entry;
      var early = undeliveredEarly.indexOf(task.taskId);
      if (early >= 0) {
        undeliveredEarly.splice(early, 1);
        finish(entry, task, 'failed', 'failUndelivered');
        return;
      }
      if (task.cancelAsked) {
        cancelToDevice(task);
        return;
      }
      var waitMs = page.seconds('sendFileTimeoutSecond') * 1000;
      task.deadline = Date.now() + waitMs;
      task.timer = setTimeout(function () { timeOut(entry, task); }, waitMs);
      page.render();
      startTicker();
    });
  }

  // The other computer's bubble withdraws the request too.
  function timeOut(entry, task) {
    if (entry.task !== task || task.state !== 'waiting')
      return;
    cancelToDevice(task, 'expired');
    finish(entry, task, 'timedout');
  }

  function cancelTask(entry, reason) {
    var task = entry.task;
    if (!task || !cancellable[task.state])
      return;
    if (task.taskId)
      cancelToDevice(task, reason);
    else
      task.cancelAsked = true;
    finish(entry, task, 'cancelled');
  }

  // No share, no transfer: the receiver hears the request is off, the row says why.
  function sendShare(entry, task) {
    var info = page.state.info;
    var account = D.vouchedOf(task.device).account;
    if (!account) {
      cancelToDevice(task);
      finish(entry, task, 'failed', 'failNotVerified');
      return;
    }
    window.Cloud.makeShare(info.fileId, account).then(function (cid) {
      if (entry.task !== task || task.state !== 'agreed') {
        window.Cloud.withdrawShare(cid);
        return null;
      }
      if (!window.Cloud.isShareId(cid) || cid === info.fileId)
        throw new Error('no share id');
      task.cid = cid;
      return V.call('sendTransFileToOthers', {
        taskId: task.taskId,
        cid: cid,
        fileId: info.fileId,
        fileName: info.fileName,
        fileSize: Number(info.fileSize) || 0,
        deviceInfo: task.device
      });
    }).then(function (reply) {
      if (reply && entry.task === task && task.state === 'agreed') {
        finish(entry, task, reply.result === true ? 'sent' : 'failed');
        if (task.state === 'sent')
          awaitReceipt(entry, task);
      }
    }, function () {
      if (entry.task === task && task.state === 'agreed') {
        cancelToDevice(task);
        finish(entry, task, 'failed', 'failNoShare');
      }
    });
  }

  // The receiver waits receiveFileTimeoutSecond for the file after it agreed, then fetches it
  // with one cloud request; a receipt or its word that it gave up comes within that, or not at
  // all (it went away, or the network between the two is cut).
  function awaitReceipt(entry, task) {
    var waitMs = page.seconds('receiveFileTimeoutSecond') * 1000 + window.Cloud.requestTimeoutMs;
    task.timer = setTimeout(function () {
      if (entry.task !== task || (task.state !== 'sent' && task.state !== 'notreceived'))
        return;
      cancelToDevice(task);
      finish(entry, task, 'failed',
        task.state === 'notreceived' ? 'failFetchFailed' : 'failNotConfirmed');
    }, waitMs);
  }

  // The receiver's word that it has the file is checked with the cloud.
  function confirmTaken(entry, task) {
    finish(entry, task, 'checking');
    var check = task.cid ? window.Cloud.shareTaken(task.cid) : Promise.resolve(false);
    check.then(function (taken) {
      if (entry.task !== task || task.state !== 'checking')
        return;
      if (taken) {
        noteSent(entry, task);
        finish(entry, task, 'finished');
      } else {
        finish(entry, task, 'failed', 'failNotTaken');
      }
    });
  }

  function onTaskStatus(status) {
    var entry = page.state.tasks[String(status.taskId)];
    if (!entry && status.taskType === requestUndelivered) {
      undeliveredEarly = undeliveredEarly.concat([String(status.taskId)]).slice(-maxEarly);
      return;
    }
    if (!entry || !entry.task)
      return;
    var task = entry.task;
    // Only the computer the request went to has a say in it.
    if (D.deviceIdOf(status.deviceInfo) !== D.deviceIdOf(task.device))
      return;
    switch (status.taskType) {
    case 10:
      if (task.state !== 'waiting')
        return;
      finish(entry, task, 'agreed');
      sendShare(entry, task);
      break;
    case 11:
      onRejected(entry, task, Number(status.reason));
      break;
    case 12:
      if (task.state === 'sent' || task.state === 'notreceived')
        confirmTaken(entry, task);
      break;
    case 32:
      if (active(task))
        finish(entry, task, 'cancelled');
      break;
    case requestUndelivered:
      // The device never had the request: nothing to withdraw, the row offers to send again.
      if (task.state === 'waiting')
        finish(entry, task, 'failed', 'failUndelivered');
      break;
    }
  }

  // Before agreeing: declined, or refused unseen because the device is busy. After: the
  // receiver gave up on the file and says why.
  function onRejected(entry, task, reason) {
    if (task.state === 'waiting') {
      if (reason === reasonBusy)
        finish(entry, task, 'failed', 'failBusy');
      else if (reason === reasonDismissed)
        finish(entry, task, 'dismissed');
      else
        finish(entry, task, 'rejected');
    } else if (task.state === 'sent' && reason === reasonFetchFailed) {
      // The share stays for the receiver's retry until the wait for a receipt is over.
      finish(entry, task, 'notreceived', 'failFetchRetry');
      awaitReceipt(entry, task);
    } else if (task.state === 'agreed' || task.state === 'sent' || task.state === 'notreceived') {
      finish(entry, task, 'failed', failureOfReason[reason] || 'failNotReceived');
    }
  }

  function active(task) {
    return task.state === 'waiting' || task.state === 'agreed' || task.state === 'sent'
      || task.state === 'checking' || task.state === 'notreceived';
  }

  // Requests still under way are withdrawn, so that the other computer does not ask its user
  // and no share is left for it to take. reason: "withdrawn" (the panel closes) or "signedOut".
  function cancelAll(entries, reason) {
    entries.forEach(function (entry) {
      if (entry.task && active(entry.task)) {
        if (entry.task.state === 'checking')
          withdraw(entry.task);
        else
          cancelTask(entry, reason);
      }
    });
  }

  window.ShareRequests = {
    init: function (context) { page = context; },
    requestSend: requestSend,
    cancelTask: cancelTask,
    onTaskStatus: onTaskStatus,
    cancelAll: cancelAll,
    timeLeftText: timeLeftText
  };
})();

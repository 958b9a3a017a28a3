// "#/share": the panel's file, the discovery switch, the computers nearby and, per computer, the
// life of a request to take the file.
(function () {
  'use strict';

  var V = window.View;
  var t = V.t;
  var el = V.el;

  // Used when the remote configuration gives no value (it reads 0 before it is loaded).
  var defaults = { sendFileTimeoutSecond: 60, findNoDeviceTimeoutSecond: 15 };
  var historyRowsShown = 3;
  var active = { waiting: true, agreed: true, sent: true };

  var state = {
    info: { fileId: '', fileName: '', fileSize: '' },
    iconPath: '',
    tes: {},
    displayLimit: 0,
    discovery: 'unknown', // 'on', 'off', 'asking' (the consent dialog is up)
    searchId: 0,
    searching: false,
    searchedOut: false,
    noDeviceTimer: 0,
    devices: [], // {id, record, task}
    hiddenDevices: {},
    tasks: {} // taskId -> device entry
  };
  var nodes = {};

  function seconds(key) {
    var value = Number(state.tes[key]);
    return value > 0 ? value : defaults[key];
  }

  function deviceIdOf(device) {
    var identity = device && device.identify_info;
    return identity && typeof identity.device_id === 'string' ? identity.device_id : '';
  }

  function identityOf(device) {
    return (device && device.identify_info) || {};
  }

  // The smaller of the two configured limits; none when neither is set.
  function deviceCap() {
    var limits = [state.displayLimit, Number(state.tes.displayDeviceNumber)].filter(function (n) {
      return n > 0;
    });
    return limits.length ? Math.min.apply(null, limits) : Infinity;
  }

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
      var days = Number(state.tes[pair[0]]);
      var times = Number(state.tes[pair[1]]);
      return days > 0 && times > 0 && within(days) >= times;
    });
  }

  // --- building the page ---

  function build(root) {
    var page = el('div', 'page share');
    var bar = el('header', 'bar');
    nodes.title = el('h1', 'bar-title', t('pageTitle'));
    nodes.close = V.button('bar-close', '', closePanel);
    nodes.close.setAttribute('aria-label', t('close'));
    nodes.close.title = t('close');
    bar.appendChild(nodes.title);
    bar.appendChild(nodes.close);

    nodes.file = el('section', 'file');
    nodes.discovery = el('section', 'discovery');
    nodes.devices = el('section', 'devices');
    page.appendChild(bar);
    page.appendChild(nodes.file);
    page.appendChild(nodes.discovery);
    page.appendChild(nodes.devices);
    root.appendChild(page);
    render();
  }

  function render() {
    nodes.title.textContent = t('pageTitle');
    nodes.close.setAttribute('aria-label', t('close'));
    renderFile();
    renderDiscovery();
    renderDevices();
  }

  function renderFile() {
    var box = V.clear(nodes.file);
    box.appendChild(V.fileIcon(state.info.fileName, state.iconPath));
    var text = el('div', 'file-text');
    var name = el('div', 'file-name', state.info.fileName);
    name.id = 'fileName';
    name.title = state.info.fileName;
    text.appendChild(name);
    text.appendChild(el('div', 'file-size', state.info.fileId ? V.formatSize(state.info.fileSize) : ''));
    box.appendChild(text);
  }

  function renderDiscovery() {
    var box = V.clear(nodes.discovery);
    var text = el('div', 'discovery-text');
    text.appendChild(el('div', 'discovery-label', t('discoveryLabel')));
    text.appendChild(el('div', 'discovery-hint', t('discoveryHint')));
    var toggle = V.button('toggle', '', onToggle);
    toggle.id = 'discoverySwitch';
    toggle.setAttribute('role', 'switch');
    toggle.setAttribute('aria-checked', state.discovery === 'on' ? 'true' : 'false');
    toggle.setAttribute('aria-label', t('discoveryLabel'));
    toggle.disabled = state.discovery === 'unknown' || state.discovery === 'asking';
    box.appendChild(text);
    box.appendChild(toggle);
  }

  function renderDevices() {
    var box = V.clear(nodes.devices);
    if (state.discovery === 'off' || state.discovery === 'asking') {
      box.appendChild(emptyState('empty-off', t('discoveryOffTitle'), t('discoveryOffText'),
        V.button('btn primary', t('discoveryOn'), switchOn)));
      return;
    }
    var head = el('div', 'section-head');
    head.appendChild(el('h2', 'section-title', t('nearbyHeading')));
    if (state.searching && !state.searchedOut) {
      var searching = el('span', 'searching');
      searching.appendChild(el('span', 'spinner'));
      searching.appendChild(el('span', '', t('searching')));
      head.appendChild(searching);
    } else if (state.discovery === 'on' && state.devices.length > 0) {
      // With nothing found, the help below has the button.
      head.appendChild(V.button('link search-again', t('searchAgain'), function () {
        startSearch(true);
      }));
    }
    box.appendChild(head);

    if (state.devices.length === 0) {
      if (state.searchedOut)
        box.appendChild(noDeviceHelp());
      else if (state.discovery === 'on')
        box.appendChild(searchingPlaceholder());
      return;
    }
    var list = el('ul', 'device-list');
    list.id = 'devices';
    state.devices.forEach(function (entry) { list.appendChild(deviceRow(entry)); });
    box.appendChild(list);
    var hidden = Object.keys(state.hiddenDevices).length;
    if (hidden > 0)
      box.appendChild(el('div', 'list-note', t('moreDevices', { n: state.devices.length })));
  }

  function emptyState(className, title, text, action) {
    var box = el('div', 'empty ' + className);
    box.appendChild(el('div', 'empty-art'));
    box.appendChild(el('div', 'empty-title', title));
    box.appendChild(el('div', 'empty-text', text));
    if (action)
      box.appendChild(action);
    return box;
  }

  function searchingPlaceholder() {
    var list = el('ul', 'device-list placeholder');
    for (var i = 0; i < 2; ++i) {
      var row = el('li', 'device ghost');
      row.appendChild(el('div', 'avatar'));
      var lines = el('div', 'device-main');
      lines.appendChild(el('div', 'ghost-line long'));
      lines.appendChild(el('div', 'ghost-line short'));
      row.appendChild(lines);
      list.appendChild(row);
    }
    return list;
  }

  function noDeviceHelp() {
    var box = emptyState('empty-none', t('noneTitle'), t('noneText'), null);
    box.id = 'noDeviceHelp';
    var causes = el('ul', 'causes');
    ['causeDiscovery', 'causeNetwork', 'causeFirewall'].forEach(function (key) {
      causes.appendChild(el('li', '', t(key)));
    });
    box.appendChild(causes);
    box.appendChild(V.button('btn', t('searchAgain'), function () { startSearch(true); }));
    return box;
  }

  function historyRows(records) {
    var list = el('ul', 'history');
    if (records.length === 0) {
      list.appendChild(el('li', 'history-none', t('historyNone')));
      return list;
    }
    records.slice(0, historyRowsShown).forEach(function (record) {
      var who = String(record.deviceName || record.userId || '');
      var key = record.msgType === 1 ? 'historySent'
        : record.msgType === 2 ? 'historyReceived' : 'historyOther';
      var row = el('li', 'history-row');
      row.dataset.type = String(record.msgType);
      row.appendChild(el('span', 'history-what', t(key, { who: who })));
      row.appendChild(el('span', 'history-when', V.timeAgo(record.msgTime)));
      list.appendChild(row);
    });
    return list;
  }

  var statusKeys = {
    waiting: 'stateWaiting', agreed: 'stateAgreed', sent: 'stateSent',
    finished: 'stateFinished', rejected: 'stateRejected', cancelled: 'stateCancelled',
    timedout: 'stateTimedOut', failed: 'stateFailed'
  };

  function deviceRow(entry) {
    var record = entry.record;
    var identity = identityOf(record.device);
    var task = entry.task;
    var row = el('li', 'device');
    row.dataset.deviceId = entry.id;
    row.dataset.state = task ? task.state : 'idle';
    if (entry.offline)
      row.classList.add('offline');

    row.appendChild(el('div', 'avatar'));
    var main = el('div', 'device-main');
    var line = el('div', 'device-line');
    line.appendChild(el('span', 'device-name', identity.device_name || record.name || ''));
    if (isFrequent(record.transferRecord || []))
      line.appendChild(el('span', 'badge', t('frequent')));
    main.appendChild(line);
    main.appendChild(el('div', 'device-account', t('account', { name: identity.user_id || '' })));
    main.appendChild(historyRows(record.transferRecord || []));
    if (task || entry.offline) {
      var status = el('div', 'device-status');
      status.dataset.state = task ? task.state : 'offline';
      if (task && active[task.state] && !entry.offline)
        status.appendChild(el('span', 'spinner small'));
      status.appendChild(el('span', 'device-status-text',
        entry.offline && (!task || active[task.state]) ? t('stateOffline') : t(statusKeys[task.state])));
      main.appendChild(status);
    }
    row.appendChild(main);
    row.appendChild(deviceAction(entry));
    return row;
  }

  function deviceAction(entry) {
    var box = el('div', 'device-action');
    var task = entry.task;
    if (entry.offline && (!task || active[task.state]))
      return box;
    if (task && task.state === 'waiting') {
      box.appendChild(V.button('btn cancel', t('cancel'), function () { cancelTask(entry); }));
    } else if (!task || !active[task.state]) {
      var label = !task ? t('send')
        : task.state === 'timedout' || task.state === 'failed' ? t('tryAgain')
        : task.state === 'finished' ? t('sendAgain') : t('send');
      var send = V.button('btn primary send', label, function () { requestSend(entry); });
      send.disabled = !state.info.fileId;
      box.appendChild(send);
    }
    return box;
  }

  // --- discovery ---

  function onToggle() {
    if (state.discovery === 'on')
      switchOff();
    else
      switchOn();
  }

  function switchOn() {
    V.call('isFirstEnableDiscoverService').then(function (reply) {
      if (reply['switch'] === true) {
        // The consent dialog answers through discoverServiceStatus.
        state.discovery = 'asking';
        render();
        return V.call('showFirstEnableDiscoverServiceDlg').then(function (shown) {
          if (shown.result !== true)
            setDiscovery(false);
        });
      }
      return V.call('enableDiscoverService', { 'switch': true }).then(function () {
        setDiscovery(true);
      });
    });
  }

  function switchOff() {
    V.call('enableDiscoverService', { 'switch': false }).then(function () { setDiscovery(false); });
  }

  function setDiscovery(on) {
    var was = state.discovery;
    state.discovery = on ? 'on' : 'off';
    if (on && was !== 'on') {
      startSearch(false);
      return;
    }
    if (!on)
      stopSearch();
    render();
  }

  function startSearch(fresh) {
    if (fresh) {
      // A new search reports every computer still there again; keep those with a transfer.
      state.devices = state.devices.filter(function (entry) {
        return entry.task && active[entry.task.state];
      });
      state.hiddenDevices = {};
    }
    state.searching = true;
    state.searchedOut = false;
    clearTimeout(state.noDeviceTimer);
    state.noDeviceTimer = setTimeout(function () {
      state.searchedOut = true;
      render();
    }, seconds('findNoDeviceTimeoutSecond') * 1000);
    V.call('getOthersDevice', {});
    render();
  }

  function stopSearch() {
    clearTimeout(state.noDeviceTimer);
    state.searching = false;
    state.searchedOut = false;
    state.devices = state.devices.filter(function (entry) {
      return entry.task && active[entry.task.state];
    });
    state.hiddenDevices = {};
  }

  function entryOf(id) {
    for (var i = 0; i < state.devices.length; ++i) {
      if (state.devices[i].id === id)
        return state.devices[i];
    }
    return null;
  }

  function onDeviceOnline(record) {
    var id = deviceIdOf(record.device);
    if (!id)
      return;
    var entry = entryOf(id);
    if (entry) {
      entry.record = record;
      entry.offline = false;
    } else if (state.devices.length >= deviceCap()) {
      state.hiddenDevices[id] = true;
      render();
      return;
    } else {
      state.devices.push({ id: id, record: record, task: null, offline: false });
    }
    render();
  }

  function onDeviceOffline(record) {
    var id = deviceIdOf(record.device);
    delete state.hiddenDevices[id];
    var entry = entryOf(id);
    if (!entry)
      return;
    if (entry.task && active[entry.task.state])
      entry.offline = true;
    else
      state.devices.splice(state.devices.indexOf(entry), 1);
    render();
  }

  // --- one request per computer ---

  function setTask(entry, task) {
    if (entry.task) {
      clearTimeout(entry.task.timer);
      if (entry.task.taskId)
        delete state.tasks[entry.task.taskId];
    }
    entry.task = task;
    if (task && task.taskId)
      state.tasks[task.taskId] = entry;
  }

  function finish(entry, task, next) {
    if (entry.task !== task)
      return;
    clearTimeout(task.timer);
    task.state = next;
    render();
  }

  // The module keeps the finished transfer in its history too; the row shows it at once rather
  // than with the next search.
  function noteSent(entry) {
    var identity = identityOf(entry.record.device);
    var records = (entry.record.transferRecord || []).slice();
    records.unshift({ msgType: 1, msgTime: Date.now(), deviceName: identity.device_name || '',
      userId: identity.user_id || '' });
    entry.record.transferRecord = records;
  }

  function requestSend(entry) {
    var task = { taskId: '', state: 'waiting', timer: 0, cancelAsked: false };
    var device = entry.record.device;
    setTask(entry, task);
    render();
    V.call('requestTransFileToOther', {
      fileName: state.info.fileName, fileId: state.info.fileId, deviceInfo: device
    }).then(function (reply) {
      if (entry.task !== task)
        return;
      if (reply.result !== true || !reply.taskId) {
        finish(entry, task, 'failed');
        return;
      }
      task.taskId = String(reply.taskId);
      state.tasks[task.taskId] = entry;
      if (task.cancelAsked) {
        V.call('cancelsTransFileToOthers', { taskId: task.taskId, deviceInfo: device });
        return;
      }
      task.timer = setTimeout(function () { timeOut(entry, task); },
        seconds('sendFileTimeoutSecond') * 1000);
    });
  }

  // The other computer's bubble withdraws the request too.
  function timeOut(entry, task) {
    if (entry.task !== task || task.state !== 'waiting')
      return;
    V.call('cancelsTransFileToOthers', { taskId: task.taskId, deviceInfo: entry.record.device });
    finish(entry, task, 'timedout');
  }

  function cancelTask(entry) {
    var task = entry.task;
    if (!task || task.state !== 'waiting')
      return;
    if (task.taskId)
      V.call('cancelsTransFileToOthers', { taskId: task.taskId, deviceInfo: entry.record.device });
    else
      task.cancelAsked = true;
    finish(entry, task, 'cancelled');
  }

  function sendShare(entry, task, deviceInfo) {
    window.Cloud.makeShare(state.info.fileId).then(function (cid) {
      if (entry.task !== task || task.state !== 'agreed')
        return null;
      return V.call('sendTransFileToOthers', {
        taskId: task.taskId,
        cid: cid,
        fileId: state.info.fileId,
        fileName: state.info.fileName,
        fileSize: Number(state.info.fileSize) || 0,
        deviceInfo: deviceInfo
      });
    }).then(function (reply) {
      if (reply && task.state === 'agreed')
        finish(entry, task, reply.result === true ? 'sent' : 'failed');
    });
  }

  function onTaskStatus(status) {
    var entry = state.tasks[String(status.taskId)];
    if (!entry || !entry.task)
      return;
    var task = entry.task;
    switch (status.taskType) {
    case 10:
      if (task.state !== 'waiting')
        return;
      finish(entry, task, 'agreed');
      sendShare(entry, task, status.deviceInfo || entry.record.device);
      break;
    case 11:
      if (task.state === 'waiting')
        finish(entry, task, 'rejected');
      break;
    case 12:
      if (task.state !== 'finished') {
        noteSent(entry);
        finish(entry, task, 'finished');
      }
      break;
    case 32:
      if (active[task.state])
        finish(entry, task, 'cancelled');
      break;
    }
  }

  // Requests still waiting are withdrawn, so that the other computer does not ask its user.
  function closePanel() {
    state.devices.forEach(function (entry) {
      if (entry.task && entry.task.state === 'waiting')
        cancelTask(entry);
    });
    V.call('closeWebView', { taskIdList: '' });
  }

  // --- start ---

  function loadIcon() {
    var name = V.iconName(state.info.fileName);
    if (!name)
      return;
    V.call('getSkinIcon', { icons: [{ name: name }] }).then(function (reply) {
      var entry = reply.data && reply.data[name];
      if (entry && typeof entry.path === 'string') {
        state.iconPath = entry.path;
        renderFile();
      }
    });
  }

  function start(root) {
    V.on('event.crossaccount.update.othersDeviceInfo', onDeviceOnline);
    V.on('event.crossaccount.update.othersDeviceOffline', onDeviceOffline);
    V.on('event.crossaccount.update.taskStatus', onTaskStatus);
    V.on('event.crossaccount.update.discoverServiceStatus', function (payload) {
      setDiscovery(payload['switch'] === true);
    });
    V.on('event.crossaccount.discoverServiceSearch', function (payload) {
      state.searchId = Number(payload.searchId) || 0;
      if (state.searchId === 0 && state.discovery === 'on') {
        // The service could not search: say so now instead of after the wait.
        clearTimeout(state.noDeviceTimer);
        state.searchedOut = true;
        render();
      }
    });
    build(root);
    V.call('pageReady');

    var basic = V.call('getBasicInfo').then(function (info) {
      state.info = {
        fileId: String(info.fileId || ''),
        fileName: String(info.fileName || ''),
        fileSize: String(info.fileSize || '')
      };
      if (typeof info.language === 'string' && info.language)
        window.Texts.choose(info.language);
      loadIcon();
    });
    var limits = Promise.all([
      V.call('getTesData').then(function (tes) { state.tes = tes; }),
      V.call('getOthersDeviceDisplayLimitNumber').then(function (reply) {
        state.displayLimit = Number(reply.data) || 0;
      })
    ]);
    Promise.all([basic, limits]).then(function () {
      render();
      return V.call('getDiscoverServiceSwitch');
    }).then(function (reply) {
      setDiscovery(reply['switch'] === true);
    });
  }

  window.SharePage = { start: start, state: state };
})();

// "#/share": the panel's file, the discovery switch, the computers nearby and, per computer, the
// life of a request to take the file.
(function () {
  'use strict';

  var V = window.View;
  var t = V.t;
  var el = V.el;

  // Used when the remote configuration gives no value (it reads 0 before it is loaded).
  var defaults = { sendFileTimeoutSecond: 60, receiveFileTimeoutSecond: 60,
    findNoDeviceTimeoutSecond: 15 };
  // Past this many computers a search keeps only those it has, so that a flood of fakes cannot
  // grow the page without end.
  var maxKnownDevices = 256;
  var active = { waiting: true, agreed: true, sent: true, checking: true, notreceived: true };
  var D = window.Devices;
  var A = window.Access;

  var state = {
    info: { fileId: '', fileName: '', fileSize: '' },
    iconPath: '',
    tes: {},
    displayLimit: 0,
    discovery: 'unknown', // 'on', 'off', 'asking' (the consent dialog is up)
    service: 'unknown', // this computer's transfer service: 'running', 'stopped'
    searchId: 0,
    searching: false,
    searchedOut: false,
    noDeviceTimer: 0,
    devices: [], // {id, record, task, offline, seen}, in the order of the list
    seenCount: 0,
    tasks: {} // taskId -> device entry
  };
  var nodes = {};

  function seconds(key) {
    var value = Number(state.tes[key]);
    return value > 0 ? value : defaults[key];
  }

  var deviceIdOf = D.deviceIdOf;

  // The smaller of the two configured limits; none when neither is set.
  function deviceCap() {
    var limits = [state.displayLimit, Number(state.tes.displayDeviceNumber)].filter(function (n) {
      return n > 0;
    });
    return limits.length ? Math.min.apply(null, limits) : Infinity;
  }

  var R = window.DeviceRow;
  var nameOf = R.nameOf;
  var deviceRow = R.deviceRow;
  var statusText = R.statusText;

  // --- building the page ---

  function build(root) {
    var page = el('div', 'page share');
    nodes.page = page;
    var bar = el('header', 'bar');
    nodes.title = el('h1', 'bar-title', t('pageTitle'));
    nodes.close = V.button('bar-close', '', function () { window.CloseAsk.request(); });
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
    nodes.live = A.liveRegion('liveStatus', 'polite');
    page.appendChild(nodes.live);
    A.arrowsBetweenRows(nodes.devices);
    root.appendChild(page);
    render();
  }

  function render() {
    document.title = t('pageTitle');
    nodes.title.textContent = t('pageTitle');
    nodes.close.setAttribute('aria-label', t('close'));
    nodes.close.title = t('close');
    var restoreFocus = A.rememberFocus(nodes.page);
    renderFile();
    renderDiscovery();
    renderDevices();
    restoreFocus();
    announceChanges();
  }

  // What a row says now, once per change, in one polite sentence per computer.
  function announceChanges() {
    var said = [];
    state.devices.forEach(function (entry) {
      var text = statusText(entry);
      if (text && text !== entry.spoken)
        said.push(t('deviceStatus', { device: nameOf(entry), status: text }));
      entry.spoken = text;
    });
    if (said.length)
      A.announce(nodes.live, said.join(' '));
  }

  function renderFile() {
    var box = V.clear(nodes.file);
    box.appendChild(V.fileIcon(state.info.fileName, state.iconPath));
    var text = el('div', 'file-text');
    var name = V.fileNameEl('div', 'file-name', state.info.fileName);
    name.id = 'fileName';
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
    toggle.disabled = state.discovery === 'unknown' || state.discovery === 'asking'
      || state.service === 'stopped';
    box.appendChild(text);
    box.appendChild(toggle);
  }

  function renderDevices() {
    var box = V.clear(nodes.devices);
    if (state.service === 'stopped') {
      box.appendChild(serviceStopped());
      return;
    }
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
      var again = V.button('link search-again', t('searchAgain'), function () {
        startSearch(true);
      });
      again.id = 'searchAgain';
      head.appendChild(again);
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
    var shown = shownDevices();
    shown.forEach(function (entry) { list.appendChild(deviceRow(entry)); });
    box.appendChild(list);
    if (shown.length < state.devices.length)
      box.appendChild(el('div', 'list-note', t('moreDevices', { n: shown.length })));
  }

  // The first computers of the order, up to the cap, and every one with a transfer under way.
  function shownDevices() {
    var cap = deviceCap();
    return D.order(state.devices).filter(function (entry, index) {
      return index < cap || (entry.task && active[entry.task.state]);
    });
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
    var again = V.button('btn', t('searchAgain'), function () { startSearch(true); });
    again.id = 'searchAgainHelp';
    box.appendChild(again);
    return box;
  }

  // --- this computer's own service ---

  // Neither "Discovery is off" nor "No computer found": both would send the user to the wrong
  // switch or the other computer. A computer with a request under way stays listed below.
  function serviceStopped() {
    var box = emptyState('empty-service', t('serviceOffTitle'), t('serviceOffText'), null);
    box.id = 'serviceStopped';
    box.setAttribute('role', 'status');
    var under = shownDevices().filter(function (entry) {
      return entry.task && active[entry.task.state];
    });
    if (under.length) {
      var list = el('ul', 'device-list');
      list.id = 'devices';
      under.forEach(function (entry) { list.appendChild(deviceRow(entry)); });
      box.appendChild(list);
    }
    return box;
  }

  // A reply without "running" (a bridge that does not know it) leaves the service running.
  function setService(running) {
    var was = state.service;
    state.service = running === false ? 'stopped' : 'running';
    if (was === state.service)
      return;
    if (state.service === 'stopped') {
      clearTimeout(state.noDeviceTimer);
      state.searching = false;
      state.searchedOut = false;
      render();
      return;
    }
    render();
    if (was === 'stopped') {
      // Back: the service's switch may have changed while it was away; a search starts anew.
      V.call('getDiscoverServiceSwitch').then(function (reply) {
        var on = reply['switch'] === true;
        if (on && state.discovery === 'on')
          startSearch(true);
        else
          setDiscovery(on);
      });
    }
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
    if (state.service === 'stopped') {
      render();
      return;
    }
    if (fresh) {
      // A new search reports every computer still there again; keep those with a transfer.
      state.devices = state.devices.filter(function (entry) {
        return entry.task && active[entry.task.state];
      });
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
      // The task keeps the device it was sent to; the row shows what the search says now.
      entry.record = record;
      entry.offline = false;
    } else if (state.devices.length >= maxKnownDevices) {
      return;
    } else {
      state.devices.push({ id: id, record: record, task: null, offline: false,
        seen: ++state.seenCount });
    }
    render();
  }

  function onDeviceOffline(record) {
    var entry = entryOf(deviceIdOf(record.device));
    if (!entry)
      return;
    // A computer this panel sent to stays, shown offline: a request under way keeps its way
    // out, and one that ended keeps saying how (a receiver who signs out answers, then goes).
    if (entry.task)
      entry.offline = true;
    else
      state.devices.splice(state.devices.indexOf(entry), 1);
    render();
  }

  // --- one request per computer (requests.js) ---

  var requests = window.ShareRequests;

  function requestSend(entry) { requests.requestSend(entry); }

  function cancelTask(entry) { requests.cancelTask(entry); }

  function closePanel() {
    requests.cancelAll(state.devices);
    V.call('closeWebView', { taskIdList: '' });
  }

  // The computers a close would stop a transfer to.
  function waitingNames() {
    return state.devices.filter(function (entry) {
      return entry.task && active[entry.task.state];
    }).map(nameOf);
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
    requests.init({ state: state, render: render, seconds: seconds });
    R.init({ state: state, requestSend: requestSend, cancelTask: cancelTask });
    V.on('event.crossaccount.update.taskStatus', requests.onTaskStatus);
    // A user who signed out sends nothing more: the other computers hear why the requests end.
    V.on('event.userLogout', function () {
      requests.cancelAll(state.devices, 'signedOut');
      render();
    });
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
    V.on('event.crossaccount.update.serviceStatus', function (payload) {
      setService(payload.running);
    });
    // The window's own close control asks as Escape does; a question already up stays.
    V.on('event.crossaccount.closeRequested', function () { window.CloseAsk.request(); });
    build(root);
    window.CloseAsk.init({ waitingNames: waitingNames, close: closePanel });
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
    var service = V.call('getServiceStatus').then(function (reply) {
      if (state.service === 'unknown')
        setService(reply.running);
    });
    Promise.all([basic, limits, service]).then(function () {
      render();
      return V.call('getDiscoverServiceSwitch');
    }).then(function (reply) {
      setDiscovery(reply['switch'] === true);
    });
  }

  window.SharePage = { start: start, state: state };
})();

// Every text of the two pages, one table per language. "{name}" marks a place filled in by
// view.js; filled-in values are always set as text, never as markup.
(function () {
  'use strict';

  var en = {
    pageTitle: 'Send to a nearby computer',
    bubbleTitle: 'Files from nearby computers',
    close: 'Close',
    sizeBytes: '{n} B',
    sizeKB: '{n} KB',
    sizeMB: '{n} MB',
    sizeGB: '{n} GB',
    unknownSize: 'Size unknown',
    discoveryLabel: 'Let nearby computers find this one',
    discoveryHint: 'Computers on the same network that have it switched on appear below.',
    discoveryOffTitle: 'Discovery is off',
    discoveryOffText: 'Switch it on to see computers nearby and send them this file.',
    discoveryOn: 'Switch on',
    nearbyHeading: 'Nearby computers',
    searching: 'Searching the network\u2026',
    searchAgain: 'Search again',
    noneTitle: 'No computer found',
    noneText: 'Check these on the computer you want to send to:',
    causeDiscovery: 'Discovery is switched off on the other computer.',
    causeNetwork: 'It is connected to another network or to a guest network.',
    causeFirewall: 'A firewall blocks the connection between the two computers.',
    moreDevices: 'Only the first {n} computers are shown.',
    account: 'Account {name}',
    accountWithId: 'Account {name} ({id})',
    notVerified: 'Not verified',
    fingerprint: 'ID {id}',
    newDevice: 'New',
    frequent: 'Frequent',
    historyNone: 'No transfers yet',
    historySent: 'You sent a file to {who}',
    historyReceived: '{who} sent you a file',
    historyOther: 'Transfer with {who}',
    justNow: 'just now',
    minutesAgo: '{n} min ago',
    hoursAgo: '{n} h ago',
    dayAgo: '1 day ago',
    daysAgo: '{n} days ago',
    send: 'Send',
    sendAgain: 'Send again',
    tryAgain: 'Try again',
    cancel: 'Cancel',
    stateWaiting: 'Waiting for the other computer to accept\u2026',
    stateAgreed: 'Accepted, sending\u2026',
    stateSent: 'Sent, waiting for it to be received\u2026',
    stateFinished: 'Received',
    stateRejected: 'Declined',
    stateCancelled: 'Cancelled',
    stateTimedOut: 'No answer in time',
    stateFailed: 'Could not be sent',
    stateOffline: 'The computer went offline',
    stateChecking: 'Checking with the cloud that the file was received\u2026',
    failNotVerified: 'Not sent: the cloud does not vouch for this computer\'s account.',
    failNoShare: 'Not sent: the cloud made no share for this computer\'s account.',
    failNotTaken: 'Not received: the cloud says the file was not taken.',
    failBusy: 'Not sent: the other computer is busy with other requests. Try again later.',
    failFetchFailed: 'Not received: the other computer could not fetch the file from the cloud.',
    failNoFileArrived: 'Not received: the file did not reach the other computer in time.',
    failNotReceived: 'Not received: the other computer could not receive the file.',
    failNotConfirmed: 'Not received: the other computer did not confirm in time.',
    failFetchRetry: 'Not received yet: the other computer could not fetch the file from the cloud. It may try again.',
    sendTo: 'Send {file} to {device}',
    sendAgainTo: 'Send {file} to {device} again',
    tryAgainTo: 'Try sending {file} to {device} again',
    cancelTo: 'Cancel sending {file} to {device}',
    deviceStatus: '{device}: {status}',
    closeAsk: 'Closing stops the transfer to {device}.',
    closeConfirm: 'Close',
    keepOpen: 'Keep open',
    acceptFrom: 'Accept {file} from {device}',
    declineFrom: 'Decline {file} from {device}',
    openNamed: 'Open {file}',
    showNamed: 'Show {file} in cloud',
    retryNamed: 'Retry {file} from {device}',
    announceRequest: '{device} wants to send you {file}',
    announceReceived: '{device} sent you {file}',
    bubbleEmpty: 'Nothing waiting',
    incomingRequest: 'wants to send you a file',
    accept: 'Accept',
    reject: 'Decline',
    waitingForFile: 'Accepted, waiting for the file\u2026',
    receivedFile: 'sent you a file',
    openFile: 'Open',
    openLocation: 'Show in cloud',
    receivedFiles: 'Received files',
    transferHelper: 'Transfer helper',
    cancelledBySender: 'The sender cancelled this transfer.',
    fetchFailed: 'The file could not be fetched.',
    fetchFailedText: 'The share may have expired, or the cloud could not be reached. The sender was told and can send it again.',
    noFileInTime: 'The file did not come in time.',
    fetchingAgain: 'Fetching the file again\u2026',
    noFileInTimeText: 'The sender may have gone offline, or the network between you is down. The sender was told and can send it again.',
    retry: 'Retry',
    moreTasks: 'And {n} more',
    expired: 'This request has expired.',
    agreeUndelivered: 'Your answer could not reach the sender.',

    // --- names and sizes ---
    historySentFile: 'You sent {file} to {who}',
    historyReceivedFile: '{who} sent you {file}',

    // This computer's own service, the windows and the session
    serviceOffTitle: 'This computer\u2019s transfer service is not running',
    serviceOffText: 'Until it runs again this computer cannot find other computers or send to them. Start the suite again from its launcher (in the demo: scripts/run.sh); this page carries on by itself once the service is back.',

    // --- states: how a transfer ends on both computers ---
    timeLeft: '{time} left',
    stateDismissed: '{device} closed the request without answering',
    failUndelivered: 'Not sent: {device} could not be reached. It may be offline, or its transfer service is not running.',
    expiredBySender: 'This request expired: the sender stopped waiting for an answer.',
    signedOutSender: 'The sender signed out, so this request was withdrawn.',
    verbSending: 'is sending you a file',
    verbFailed: 'tried to send you a file',
    verbEnded: 'wanted to send you a file',
    arrivedAt: 'Came at {time}'
  };

  var zhCN = {
    pageTitle: '\u53d1\u9001\u5230\u9644\u8fd1\u7684\u7535\u8111',
    bubbleTitle: '\u6765\u81ea\u9644\u8fd1\u7535\u8111\u7684\u6587\u4ef6',
    close: '\u5173\u95ed',
    sizeBytes: '{n} B',
    sizeKB: '{n} KB',
    sizeMB: '{n} MB',
    sizeGB: '{n} GB',
    unknownSize: '\u5927\u5c0f\u672a\u77e5',
    discoveryLabel: '\u5141\u8bb8\u9644\u8fd1\u7684\u7535\u8111\u53d1\u73b0\u672c\u673a',
    discoveryHint: '\u540c\u4e00\u7f51\u7edc\u4e2d\u5f00\u542f\u6b64\u529f\u80fd\u7684\u7535\u8111\u4f1a\u663e\u793a\u5728\u4e0b\u65b9\u3002',
    discoveryOffTitle: '\u53d1\u73b0\u529f\u80fd\u5df2\u5173\u95ed',
    discoveryOffText: '\u5f00\u542f\u540e\u5373\u53ef\u770b\u5230\u9644\u8fd1\u7684\u7535\u8111\uff0c\u5e76\u628a\u6587\u4ef6\u53d1\u9001\u7ed9\u5b83\u4eec\u3002',
    discoveryOn: '\u5f00\u542f',
    nearbyHeading: '\u9644\u8fd1\u7684\u7535\u8111',
    searching: '\u6b63\u5728\u641c\u7d22\u7f51\u7edc\u2026',
    searchAgain: '\u91cd\u65b0\u641c\u7d22',
    noneTitle: '\u672a\u627e\u5230\u7535\u8111',
    noneText: '\u8bf7\u5728\u8981\u53d1\u9001\u5230\u7684\u7535\u8111\u4e0a\u68c0\u67e5\uff1a',
    causeDiscovery: '\u5bf9\u65b9\u7535\u8111\u672a\u5f00\u542f\u53d1\u73b0\u529f\u80fd\u3002',
    causeNetwork: '\u5bf9\u65b9\u8fde\u63a5\u7684\u662f\u5176\u4ed6\u7f51\u7edc\u6216\u8bbf\u5ba2\u7f51\u7edc\u3002',
    causeFirewall: '\u9632\u706b\u5899\u963b\u6b62\u4e86\u4e24\u53f0\u7535\u8111\u4e4b\u95f4\u7684\u8fde\u63a5\u3002',
    moreDevices: '\u4ec5\u663e\u793a\u524d {n} \u53f0\u7535\u8111\u3002',
    account: '\u8d26\u53f7 {name}',
    accountWithId: '\u8d26\u53f7 {name}\uff08{id}\uff09',
    notVerified: '\u672a\u9a8c\u8bc1',
    fingerprint: '\u6807\u8bc6 {id}',
    newDevice: '\u65b0',
    frequent: '\u5e38\u7528',
    historyNone: '\u6682\u65e0\u4f20\u8f93\u8bb0\u5f55',
    historySent: '\u4f60\u5411 {who} \u53d1\u9001\u4e86\u6587\u4ef6',
    historyReceived: '{who} \u5411\u4f60\u53d1\u9001\u4e86\u6587\u4ef6',
    historyOther: '\u4e0e {who} \u7684\u4f20\u8f93',
    justNow: '\u521a\u521a',
    minutesAgo: '{n} \u5206\u949f\u524d',
    hoursAgo: '{n} \u5c0f\u65f6\u524d',
    dayAgo: '1 \u5929\u524d',
    daysAgo: '{n} \u5929\u524d',
    send: '\u53d1\u9001',
    sendAgain: '\u518d\u6b21\u53d1\u9001',
    tryAgain: '\u91cd\u8bd5',
    cancel: '\u53d6\u6d88',
    stateWaiting: '\u7b49\u5f85\u5bf9\u65b9\u63a5\u6536\u2026',
    stateAgreed: '\u5bf9\u65b9\u5df2\u540c\u610f\uff0c\u6b63\u5728\u53d1\u9001\u2026',
    stateSent: '\u5df2\u53d1\u9001\uff0c\u7b49\u5f85\u5bf9\u65b9\u63a5\u6536\u2026',
    stateFinished: '\u5bf9\u65b9\u5df2\u63a5\u6536',
    stateRejected: '\u5bf9\u65b9\u5df2\u62d2\u7edd',
    stateCancelled: '\u5df2\u53d6\u6d88',
    stateTimedOut: '\u5bf9\u65b9\u672a\u5728\u89c4\u5b9a\u65f6\u95f4\u5185\u54cd\u5e94',
    stateFailed: '\u53d1\u9001\u5931\u8d25',
    stateOffline: '\u5bf9\u65b9\u7535\u8111\u5df2\u79bb\u7ebf',
    stateChecking: '\u6b63\u5728\u5411\u4e91\u7aef\u786e\u8ba4\u5bf9\u65b9\u5df2\u63a5\u6536\u6587\u4ef6\u2026',
    failNotVerified: '\u672a\u53d1\u9001\uff1a\u4e91\u7aef\u65e0\u6cd5\u9a8c\u8bc1\u8fd9\u53f0\u7535\u8111\u7684\u8d26\u53f7\u3002',
    failNoShare: '\u672a\u53d1\u9001\uff1a\u4e91\u7aef\u672a\u80fd\u4e3a\u8fd9\u53f0\u7535\u8111\u7684\u8d26\u53f7\u521b\u5efa\u5206\u4eab\u3002',
    failNotTaken: '\u672a\u63a5\u6536\uff1a\u4e91\u7aef\u663e\u793a\u5bf9\u65b9\u6ca1\u6709\u53d6\u8d70\u6587\u4ef6\u3002',
    failBusy: '\u672a\u53d1\u9001\uff1a\u5bf9\u65b9\u7535\u8111\u6b63\u5fd9\u4e8e\u5904\u7406\u5176\u4ed6\u8bf7\u6c42\uff0c\u8bf7\u7a0d\u540e\u91cd\u8bd5\u3002',
    failFetchFailed: '\u672a\u63a5\u6536\uff1a\u5bf9\u65b9\u7535\u8111\u65e0\u6cd5\u4ece\u4e91\u7aef\u83b7\u53d6\u8be5\u6587\u4ef6\u3002',
    failNoFileArrived: '\u672a\u63a5\u6536\uff1a\u6587\u4ef6\u672a\u80fd\u53ca\u65f6\u9001\u8fbe\u5bf9\u65b9\u7535\u8111\u3002',
    failNotReceived: '\u672a\u63a5\u6536\uff1a\u5bf9\u65b9\u7535\u8111\u65e0\u6cd5\u63a5\u6536\u8be5\u6587\u4ef6\u3002',
    failFetchRetry: '\u5c1a\u672a\u63a5\u6536\uff1a\u5bf9\u65b9\u7535\u8111\u65e0\u6cd5\u4ece\u4e91\u7aef\u83b7\u53d6\u8be5\u6587\u4ef6\uff0c\u5bf9\u65b9\u53ef\u80fd\u4f1a\u91cd\u8bd5\u3002',
    failNotConfirmed: '\u672a\u63a5\u6536\uff1a\u5bf9\u65b9\u7535\u8111\u672a\u5728\u89c4\u5b9a\u65f6\u95f4\u5185\u786e\u8ba4\u63a5\u6536\u3002',
    sendTo: '\u5c06 {file} \u53d1\u9001\u5230 {device}',
    sendAgainTo: '\u518d\u6b21\u5c06 {file} \u53d1\u9001\u5230 {device}',
    tryAgainTo: '\u91cd\u8bd5\u5c06 {file} \u53d1\u9001\u5230 {device}',
    cancelTo: '\u53d6\u6d88\u5c06 {file} \u53d1\u9001\u5230 {device}',
    deviceStatus: '{device}\uff1a{status}',
    closeAsk: '\u5173\u95ed\u5c06\u505c\u6b62\u5411 {device} \u7684\u4f20\u8f93\u3002',
    closeConfirm: '\u5173\u95ed',
    keepOpen: '\u7ee7\u7eed\u4f20\u8f93',
    acceptFrom: '\u63a5\u6536\u6765\u81ea {device} \u7684 {file}',
    declineFrom: '\u62d2\u7edd\u6765\u81ea {device} \u7684 {file}',
    openNamed: '\u6253\u5f00 {file}',
    showNamed: '\u5728\u4e91\u7aef\u67e5\u770b {file}',
    retryNamed: '\u91cd\u8bd5\u6765\u81ea {device} \u7684 {file}',
    announceRequest: '{device} \u60f3\u5411\u4f60\u53d1\u9001 {file}',
    announceReceived: '{device} \u5411\u4f60\u53d1\u9001\u4e86 {file}',
    bubbleEmpty: '\u6682\u65e0\u5f85\u5904\u7406\u7684\u4f20\u8f93',
    incomingRequest: '\u60f3\u5411\u4f60\u53d1\u9001\u6587\u4ef6',
    accept: '\u63a5\u6536',
    reject: '\u62d2\u7edd',
    waitingForFile: '\u5df2\u540c\u610f\uff0c\u7b49\u5f85\u6587\u4ef6\u2026',
    receivedFile: '\u5411\u4f60\u53d1\u9001\u4e86\u6587\u4ef6',
    openFile: '\u6253\u5f00',
    openLocation: '\u5728\u4e91\u7aef\u67e5\u770b',
    receivedFiles: '\u6536\u5230\u7684\u6587\u4ef6',
    transferHelper: '\u4f20\u8f93\u52a9\u624b',
    cancelledBySender: '\u53d1\u9001\u65b9\u5df2\u53d6\u6d88\u672c\u6b21\u4f20\u8f93\u3002',
    fetchFailed: '\u65e0\u6cd5\u83b7\u53d6\u8be5\u6587\u4ef6\u3002',
    fetchFailedText: '\u5206\u4eab\u53ef\u80fd\u5df2\u8fc7\u671f\uff0c\u6216\u65e0\u6cd5\u8fde\u63a5\u4e91\u7aef\u3002\u5df2\u544a\u77e5\u53d1\u9001\u65b9\uff0c\u5bf9\u65b9\u53ef\u4ee5\u91cd\u65b0\u53d1\u9001\u3002',
    fetchingAgain: '\u6b63\u5728\u91cd\u65b0\u83b7\u53d6\u6587\u4ef6\u2026',
    noFileInTime: '\u6587\u4ef6\u672a\u80fd\u6309\u65f6\u9001\u8fbe\u3002',
    noFileInTimeText: '\u53d1\u9001\u65b9\u53ef\u80fd\u5df2\u79bb\u7ebf\uff0c\u6216\u4f60\u4eec\u4e4b\u95f4\u7684\u7f51\u7edc\u5df2\u4e2d\u65ad\u3002\u5df2\u544a\u77e5\u53d1\u9001\u65b9\uff0c\u5bf9\u65b9\u53ef\u4ee5\u91cd\u65b0\u53d1\u9001\u3002',
    retry: '\u91cd\u8bd5',
    moreTasks: '\u8fd8\u6709 {n} \u9879',
    expired: '\u8be5\u8bf7\u6c42\u5df2\u8fc7\u671f\u3002',
    agreeUndelivered: '\u4f60\u7684\u7b54\u590d\u672a\u80fd\u9001\u8fbe\u53d1\u9001\u65b9\u3002',

    // --- names and sizes ---
    historySentFile: '\u4f60\u5411 {who} \u53d1\u9001\u4e86 {file}',
    historyReceivedFile: '{who} \u5411\u4f60\u53d1\u9001\u4e86 {file}',

    // This computer's own service, the windows and the session
    serviceOffTitle: '\u672c\u673a\u7684\u4f20\u8f93\u670d\u52a1\u672a\u8fd0\u884c',
    serviceOffText: '\u670d\u52a1\u6062\u590d\u8fd0\u884c\u4e4b\u524d\uff0c\u672c\u673a\u65e0\u6cd5\u67e5\u627e\u5176\u4ed6\u7535\u8111\uff0c\u4e5f\u65e0\u6cd5\u5411\u5176\u53d1\u9001\u6587\u4ef6\u3002\u8bf7\u4ece\u542f\u52a8\u5668\u91cd\u65b0\u542f\u52a8\u5957\u4ef6\uff08\u6f14\u793a\u73af\u5883\uff1a\u8fd0\u884c scripts/run.sh\uff09\uff1b\u670d\u52a1\u6062\u590d\u540e\uff0c\u672c\u9875\u4f1a\u81ea\u52a8\u7ee7\u7eed\u3002',

    // --- states: how a transfer ends on both computers ---
    timeLeft: '\u5269\u4f59 {time}',
    stateDismissed: '{device} \u672a\u7b54\u590d\u5c31\u5173\u95ed\u4e86\u8bf7\u6c42',
    failUndelivered: '\u672a\u53d1\u9001\uff1a\u65e0\u6cd5\u8fde\u63a5 {device}\u3002\u5b83\u53ef\u80fd\u5df2\u79bb\u7ebf\uff0c\u6216\u5176\u4f20\u8f93\u670d\u52a1\u672a\u5728\u8fd0\u884c\u3002',
    expiredBySender: '\u8be5\u8bf7\u6c42\u5df2\u8fc7\u671f\uff1a\u53d1\u9001\u65b9\u5df2\u505c\u6b62\u7b49\u5f85\u7b54\u590d\u3002',
    signedOutSender: '\u53d1\u9001\u65b9\u5df2\u9000\u51fa\u767b\u5f55\uff0c\u8be5\u8bf7\u6c42\u5df2\u64a4\u56de\u3002',
    verbSending: '\u6b63\u5728\u5411\u4f60\u53d1\u9001\u6587\u4ef6',
    verbFailed: '\u66fe\u5c1d\u8bd5\u5411\u4f60\u53d1\u9001\u6587\u4ef6',
    verbEnded: '\u66fe\u60f3\u5411\u4f60\u53d1\u9001\u6587\u4ef6',
    arrivedAt: '{time} \u6536\u5230'
  };

  var tables = { en: en, zh_CN: zhCN };
  var current = en;

  // "zh", "zh-CN", "zh_CN", "zh-Hans-CN" all read as Simplified Chinese; everything else as
  // English, the language every text exists in.
  function languageOf(tag) {
    var lower = String(tag || '').toLowerCase().replace('_', '-');
    return lower === 'zh' || lower.indexOf('zh-') === 0 ? 'zh_CN' : 'en';
  }

  function templateOf(key) {
    return String(Object.prototype.hasOwnProperty.call(current, key) ? current[key] : en[key]);
  }

  function parts(key, values) {
    var template = templateOf(key);
    var result = [];
    var place = /\{(\w+)\}/g;
    var from = 0;
    for (var match = place.exec(template); match; match = place.exec(template)) {
      var name = match[1];
      if (!values || !Object.prototype.hasOwnProperty.call(values, name))
        continue;
      if (match.index > from)
        result.push({ text: template.slice(from, match.index) });
      // A value (a device or account name) loses its direction controls, so that it cannot
      // reorder the sentence around it.
      result.push({ name: name,
        text: String(values[name]).replace(/[\u202a-\u202e\u2066-\u2069]/g, '') });
      from = match.index + match[0].length;
    }
    if (from < template.length)
      result.push({ text: template.slice(from) });
    return result;
  }

  window.Texts = {
    choose: function (tag) {
      var language = languageOf(tag);
      current = tables[language];
      document.documentElement.lang = language === 'zh_CN' ? 'zh-CN' : 'en';
      return language;
    },
    text: function (key, values) {
      return parts(key, values).map(function (part) { return part.text; }).join('');
    },
    // The text cut at its filled-in places: [{text}, {name, text}, ...], for a page that puts
    // each value in an element of its own.
    parts: parts
  };
  window.Texts.choose(navigator.language);
})();

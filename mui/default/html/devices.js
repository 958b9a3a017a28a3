// What the pages say about another computer. Its name is its own claim; only the account the
// soft-bus service vouches for (in "ext", which the service writes itself) says whose it is. The
// search list is ordered so that a computer cannot push itself in front by its id: recent
// transfers first, then by name, then in the order the computers were first seen.
(function () {
  'use strict';

  var maxAccountLength = 128;
  var maxNameLength = 128;

  function identityOf(device) {
    var identity = device && device.identify_info;
    return identity && typeof identity === 'object' ? identity : {};
  }

  function textOf(value) {
    return typeof value === 'string' ? value : '';
  }

  function parsedExt(ext) {
    if (typeof ext !== 'string' || ext === '')
      return null;
    try {
      var value = JSON.parse(ext);
      return value && typeof value === 'object' && !Array.isArray(value) ? value : null;
    } catch (e) {
      return null;
    }
  }

  // {vouched, account, name}: vouched only when "ext" reads as the service's record and names
  // the same account as identify_info.user_id.
  function vouchedOf(device) {
    var none = { vouched: false, account: '', name: '' };
    var ext = parsedExt(device && device.ext);
    if (!ext || ext.vouched !== true)
      return none;
    var account = ext.account;
    if (typeof account !== 'string' || account.length < 1 || account.length > maxAccountLength)
      return none;
    if (account !== textOf(identityOf(device).user_id))
      return none;
    var name = typeof ext.accountName === 'string' && ext.accountName.length <= maxNameLength
      ? ext.accountName : '';
    return { vouched: true, account: account, name: name };
  }

  function deviceIdOf(device) {
    return textOf(identityOf(device).device_id);
  }

  function deviceNameOf(device) {
    return textOf(identityOf(device).device_name);
  }

  // The file a history row is about: the page's own row names it, the module's may carry it in
  // "extInfo" as {"fileName": ...}; '' when neither does.
  function fileNameOfRecord(record) {
    if (!record)
      return '';
    if (typeof record.fileName === 'string')
      return record.fileName;
    var ext = parsedExt(record.extInfo);
    return ext && typeof ext.fileName === 'string' ? ext.fileName : '';
  }

  // Eight hex characters in two groups: the start of the id where it is hex (the service's ids
  // are the SHA-256 of the device's key), a hash of it otherwise.
  function fingerprint(deviceId) {
    var id = String(deviceId || '');
    var hex;
    if (/^[0-9a-f]{8}/i.test(id)) {
      hex = id.slice(0, 8).toLowerCase();
    } else {
      var hash = 0x811c9dc5;
      for (var i = 0; i < id.length; ++i) {
        hash ^= id.charCodeAt(i);
        hash = Math.imul(hash, 0x01000193) >>> 0;
      }
      hex = ('0000000' + hash.toString(16)).slice(-8);
    }
    return hex.slice(0, 4) + ' ' + hex.slice(4);
  }

  // The time of the newest transfer with the computer; 0 without history.
  function latestTransfer(records) {
    var latest = 0;
    (records || []).forEach(function (record) {
      var time = Number(record && record.msgTime);
      if (isFinite(time) && time > latest)
        latest = time;
    });
    return latest;
  }

  function sameName(a, b) {
    return a.trim().toLowerCase() === b.trim().toLowerCase();
  }

  // entries: {record: {device, transferRecord}, seen}; sorted in place.
  function order(entries) {
    entries.sort(function (a, b) {
      var byHistory = latestTransfer(b.record.transferRecord) - latestTransfer(a.record.transferRecord);
      if (byHistory !== 0)
        return byHistory;
      var byName = deviceNameOf(a.record.device).localeCompare(deviceNameOf(b.record.device));
      return byName !== 0 ? byName : a.seen - b.seen;
    });
    return entries;
  }

  // Whether another computer of the list goes by the same name.
  function hasTwin(entry, entries) {
    var name = deviceNameOf(entry.record.device);
    return entries.some(function (other) {
      return other !== entry && sameName(name, deviceNameOf(other.record.device));
    });
  }

  window.Devices = {
    vouchedOf: vouchedOf,
    deviceIdOf: deviceIdOf,
    deviceNameOf: deviceNameOf,
    fileNameOfRecord: fileNameOfRecord,
    fingerprint: fingerprint,
    latestTransfer: latestTransfer,
    order: order,
    hasTwin: hasTwin
  };
})();

// Small helpers both pages build their DOM with. Texts from other computers and from the cloud
// only ever go in through textContent (or a DOM property), never as markup.
(function () {
  'use strict';

  var t = function (key, values) { return window.Texts.text(key, values); };

  // Embedding and override characters in a name would reorder the text around it (a name
  // ending in "\u202etxt.exe" reads as "exe.txt"); no text of ours holds one.
  var bidiOverrides = /[\u202a-\u202e]/g;

  function el(tag, className, text) {
    var node = document.createElement(tag);
    if (className)
      node.className = className;
    if (text !== undefined && text !== null)
      node.textContent = String(text).replace(bidiOverrides, '');
    return node;
  }

  function button(className, text, onClick) {
    var node = el('button', className, text);
    node.type = 'button';
    node.addEventListener('click', function (event) {
      event.preventDefault();
      if (!node.disabled)
        onClick(event);
    });
    return node;
  }

  function clear(node) {
    while (node.firstChild)
      node.removeChild(node.firstChild);
    return node;
  }

  // A call of the transfer handler that never rejects: a bridge failure reads as an empty reply.
  function call(method, args) {
    return window.clientAPI.call('crossaccount', method, args || {}).then(function (reply) {
      return reply || {};
    }, function () { return {}; });
  }

  function on(name, listener) {
    window.clientAPI.on(name, function (payload) {
      if (payload && typeof payload === 'object')
        listener(payload);
    });
  }

  function formatSize(value) {
    var bytes = Number(value);
    if (!isFinite(bytes) || bytes < 0 || String(value) === '')
      return t('unknownSize');
    var units = ['sizeBytes', 'sizeKB', 'sizeMB', 'sizeGB'];
    var unit = 0;
    while (bytes >= 1024 && unit < units.length - 1) {
      bytes /= 1024;
      ++unit;
    }
    var shown = unit === 0 ? String(Math.round(bytes))
      : (bytes < 10 ? bytes.toFixed(1) : String(Math.round(bytes)));
    return t(units[unit], { n: shown });
  }

  function timeAgo(milliseconds) {
    var minutes = Math.floor((Date.now() - Number(milliseconds)) / 60000);
    if (!isFinite(minutes) || minutes < 1)
      return t('justNow');
    if (minutes < 60)
      return t('minutesAgo', { n: minutes });
    if (minutes < 24 * 60)
      return t('hoursAgo', { n: Math.floor(minutes / 60) });
    var days = Math.floor(minutes / (24 * 60));
    return days === 1 ? t('dayAgo') : t('daysAgo', { n: days });
  }

  function suffixOf(fileName) {
    var name = String(fileName || '');
    var dot = name.lastIndexOf('.');
    return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
  }

  // Families of the suite's file types, for the colour of the drawn icon.
  var families = {
    doc: 'text', docx: 'text', wps: 'text', odt: 'text', rtf: 'text', txt: 'text',
    xls: 'sheet', xlsx: 'sheet', et: 'sheet', ods: 'sheet', csv: 'sheet',
    ppt: 'slides', pptx: 'slides', dps: 'slides', odp: 'slides',
    pdf: 'pdf',
    png: 'image', jpg: 'image', jpeg: 'image', gif: 'image', bmp: 'image', svg: 'image'
  };

  // The host's icon of the file type where it has one; otherwise a drawn sheet with the suffix.
  function fileIcon(fileName, iconPath) {
    var suffix = suffixOf(fileName);
    var box = el('div', 'file-icon');
    box.dataset.family = families[suffix] || 'other';
    box.appendChild(el('span', 'file-icon-label', suffix.slice(0, 4).toUpperCase()));
    if (iconPath) {
      var image = el('img', 'file-icon-image');
      image.alt = '';
      image.addEventListener('load', function () { box.classList.add('has-image'); });
      image.addEventListener('error', function () { image.remove(); });
      image.src = iconPath;
      box.appendChild(image);
    }
    return box;
  }

  // Only a plain suffix names a picture: the name becomes part of an image address.
  function iconName(fileName) {
    var suffix = suffixOf(fileName);
    return /^[a-z0-9]{1,10}$/.test(suffix) ? suffix + '.png' : '';
  }

  // The window follows the page: the bubble sizes its window to what the page needs.
  function followHeight(node, report) {
    var last = -1;
    var measure = function () {
      var height = Math.ceil(node.getBoundingClientRect().height);
      if (height !== last) {
        last = height;
        report(height);
      }
    };
    if (window.ResizeObserver)
      new ResizeObserver(measure).observe(node);
    else
      window.addEventListener('resize', measure);
    measure();
  }

  window.View = {
    t: t,
    el: el,
    button: button,
    clear: clear,
    call: call,
    on: on,
    formatSize: formatSize,
    timeAgo: timeAgo,
    fileIcon: fileIcon,
    iconName: iconName,
    followHeight: followHeight
  };
})();

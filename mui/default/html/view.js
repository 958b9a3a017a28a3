// Small helpers both pages build their DOM with. Texts from other computers and from the cloud
// only ever go in through textContent (or a DOM property), never as markup.
(function () {
  'use strict';

  var t = function (key, values) { return window.Texts.text(key, values); };

  // Embedding and override characters in a name would reorder the text around it (a name
  // ending in "\u202etxt.exe" reads as "exe.txt"); no text of ours holds one.
  var bidiOverrides = /[\u202a-\u202e]/g;
  // A name from elsewhere keeps none of the explicit controls: its own element isolates it.
  var bidiControls = /[\u202a-\u202e\u2066-\u2069]/g;

  function el(tag, className, text) {
    var node = document.createElement(tag);
    if (className)
      node.className = className;
    if (text !== undefined && text !== null)
      node.textContent = String(text).replace(bidiOverrides, '');
    return node;
  }

  function plainName(name) {
    return name === undefined || name === null ? '' : String(name).replace(bidiControls, '');
  }

  // --- names from other computers and the cloud ---

  // A device or account name in an element of its own, its direction its own (dir="auto"), the
  // whole of it in the tooltip when the row has to cut it.
  function nameEl(tag, className, name) {
    var text = plainName(name);
    var node = el(tag, className, text);
    node.dir = 'auto';
    if (text)
      node.title = text;
    return node;
  }

  // User-perceived characters, so that a cut never splits an emoji or a letter and its marks.
  function characters(text) {
    if (window.Intl && Intl.Segmenter) {
      var segments = [];
      var segmenter = new Intl.Segmenter(undefined, { granularity: 'grapheme' });
      var step = segmenter.segment(text)[Symbol.iterator]();
      for (var next = step.next(); !next.done; next = step.next())
        segments.push(next.value.segment);
      return segments;
    }
    return Array.from(text);
  }

  // Characters kept before the extension when a file name is cut: enough to tell "(v7).xlsx"
  // from "(v8).xlsx".
  var keptBeforeExtension = 6;
  var longestExtension = 10;
  var maxJoinedWord = 16;
  var joiningLetter = /^[\u0600-\u06ff\u0700-\u074f\u0750-\u077f\u08a0-\u08ff\ufb50-\ufdff\ufe70-\ufeff]/;

  function joins(character) {
    return joiningLetter.test(character || '');
  }

  // [start, end]: where a file name may be cut (the end of start) and the part that stays whole,
  // its extension and the few characters before it. A name too short to cut has no end.
  function fileNameParts(name) {
    var chars = characters(plainName(name));
    var dot = chars.lastIndexOf('.');
    var extension = dot > 0 && chars.length - dot <= longestExtension + 1 ? chars.length - dot : 0;
    var split = chars.length - extension - keptBeforeExtension;
    // Letters that join (Arabic, Syriac) would lose their joined forms across the cut: it moves
    // to the start of the word (a word of at most maxJoinedWord letters).
    for (var back = 0; back < maxJoinedWord && split > 1 && joins(chars[split - 1])
         && joins(chars[split]); ++back)
      --split;
    if (split <= 0)
      return [chars.join(''), ''];
    return [chars.slice(0, split).join(''), chars.slice(split).join('')];
  }

  // A file name that, cut to its box, loses its middle and keeps its extension: the start gives
  // way (an ellipsis where it is cut), the end stays whole. The whole name is the element's text
  // (what a screen reader reads) and its tooltip; its direction is its own.
  function fileNameEl(tag, className, name) {
    var text = plainName(name);
    var node = el(tag, (className ? className + ' ' : '') + 'name-cut');
    node.dir = 'auto';
    if (text)
      node.title = text;
    // The parts keep their spaces (white-space: pre), so a line break would show as one.
    var parts = fileNameParts(text.replace(/[\r\n\u2028\u2029]/g, ' '));
    node.appendChild(el('span', 'name-start', parts[0]));
    if (parts[1])
      node.appendChild(el('span', 'name-end', parts[1]));
    return node;
  }

  // A text of the table with its names from elsewhere each in a <bdi> of its own: "Account
  // {name}" stays in the page's order whatever direction the name has. A file name in it is cut
  // as fileNameEl cuts it, to a share of the line. The text reads as Texts.text would give it.
  function sentenceEl(tag, className, key, values) {
    var node = el(tag, className);
    window.Texts.parts(key, values).forEach(function (part) {
      if (part.name === undefined) {
        node.appendChild(document.createTextNode(part.text));
      } else if (part.name === 'file') {
        node.appendChild(fileNameEl('bdi', 'name-file', part.text));
      } else {
        node.appendChild(el('bdi', 'name-' + part.name, plainName(part.text)));
      }
    });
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

  // One format on every page and in the host: "N B" below 1024, then KB, MB, GB in units of
  // 1024, one decimal below 100 ("57.2 MB", "5.0 KB"), whole numbers above ("312 MB").
  function formatSize(value) {
    var bytes = Number(value);
    if (value === null || String(value).trim() === '' || !isFinite(bytes) || bytes < 0)
      return t('unknownSize');
    if (bytes < 1024)
      return t('sizeBytes', { n: String(Math.floor(bytes)) });
    var units = ['sizeKB', 'sizeMB', 'sizeGB'];
    var amount = bytes / 1024;
    var unit = 0;
    while (amount >= 1024 && unit < units.length - 1) {
      amount /= 1024;
      ++unit;
    }
    // 1023.96 KB would read "1024 KB": it is the next unit's 1.0.
    if (Math.round(amount) >= 1024 && unit < units.length - 1) {
      amount /= 1024;
      ++unit;
    }
    var shown = Math.round(amount * 10) < 1000 ? amount.toFixed(1) : String(Math.round(amount));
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
    nameEl: nameEl,
    fileNameEl: fileNameEl,
    fileNameParts: fileNameParts,
    sentenceEl: sentenceEl,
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

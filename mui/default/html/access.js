// What both pages need for a user without a mouse or with a screen reader: regions that speak
// changes, focus that survives a row or card being built again, arrows between the rows of a
// list, and a guard against the second click of a double click (or a held Enter) landing on the
// button that replaced the first.
(function () {
  'use strict';

  // A region a screen reader speaks when its text changes: 'polite' waits for a pause,
  // 'assertive' interrupts (only for what the user has to answer).
  function liveRegion(id, politeness) {
    var node = document.createElement('div');
    node.id = id;
    node.className = 'visually-hidden';
    node.setAttribute('role', politeness === 'assertive' ? 'alert' : 'status');
    node.setAttribute('aria-live', politeness);
    node.setAttribute('aria-atomic', 'true');
    return node;
  }

  // The same text twice in a row would not be spoken again: a no-break space tells them apart.
  function announce(node, text) {
    if (!node || !text)
      return;
    node.textContent = node.textContent === text ? text + '\u00a0' : text;
  }

  function focusables(holder) {
    return Array.prototype.filter.call(holder.querySelectorAll('button'), function (button) {
      return !button.disabled;
    });
  }

  function holders(root) {
    return Array.prototype.slice.call(root.querySelectorAll('[data-focus-key]'));
  }

  function focusInside(holder, action) {
    var buttons = focusables(holder);
    var same = buttons.filter(function (button) {
      return action && button.dataset.action === action;
    });
    var target = same[0] || buttons[0] || holder;
    target.focus();
    return target;
  }

  // Call before a list is built again; the function it gives puts the focus back on the same
  // row (its button of the same kind, else its first one, else the row itself), or on the first
  // row when that one is gone; a control outside the rows by its id. Keys are compared as
  // text, never put into a selector.
  function rememberFocus(root) {
    var active = document.activeElement;
    if (!active || active === document.body || !root.contains(active))
      return function () {};
    var holder = active.closest('[data-focus-key]');
    var key = holder ? holder.dataset.focusKey : null;
    var action = active.dataset ? active.dataset.action || '' : '';
    var id = holder ? '' : active.id;
    return function () {
      if (document.activeElement && document.activeElement !== document.body
        && root.contains(document.activeElement))
        return;
      var same = id ? document.getElementById(id) : null;
      if (same && root.contains(same)) {
        same.focus();
        return;
      }
      var rows = holders(root);
      var again = rows.filter(function (row) { return row.dataset.focusKey === key; })[0];
      if (again)
        focusInside(again, action);
      else if (rows.length)
        focusInside(rows[0], '');
    };
  }

  // Up and down arrows move between the rows of the list; Home and End to its ends.
  function arrowsBetweenRows(root) {
    root.addEventListener('keydown', function (event) {
      var moves = { ArrowDown: 1, ArrowUp: -1, Home: -Infinity, End: Infinity };
      if (!Object.prototype.hasOwnProperty.call(moves, event.key) || event.altKey
        || event.ctrlKey || event.metaKey)
        return;
      var holder = event.target.closest && event.target.closest('[data-focus-key]');
      var rows = holders(root);
      var index = rows.indexOf(holder);
      if (index < 0)
        return;
      var step = moves[event.key];
      var next = step === -Infinity ? 0 : step === Infinity ? rows.length - 1
        : Math.max(0, Math.min(rows.length - 1, index + step));
      event.preventDefault();
      if (next !== index)
        focusInside(rows[next], event.target.dataset ? event.target.dataset.action : '');
    });
  }

  // The second click of a double click (and any later one) does nothing: the first one built
  // the row or card again, and what took the place of its button (Cancel where Send was, the
  // next card's Decline) was never aimed at. The browser counts the clicks by the desktop's own
  // double-click time and distance.
  function firstClickOnly(action) {
    return function (event) {
      if (event && event.detail > 1)
        return;
      action(event);
    };
  }

  // A held Enter repeats its key press, and each one would press the button under the focus.
  document.addEventListener('keydown', function (event) {
    if (event.repeat && event.key === 'Enter')
      event.preventDefault();
  }, true);

  window.Access = {
    liveRegion: liveRegion,
    announce: announce,
    rememberFocus: rememberFocus,
    focusInside: focusInside,
    arrowsBetweenRows: arrowsBetweenRows,
    firstClickOnly: firstClickOnly
  };
})();

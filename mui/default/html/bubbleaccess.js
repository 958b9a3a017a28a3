// "#/bubble" for a user without a mouse or with a screen reader: a new request interrupts, other
// changes of a card are said at the next pause; the arrows move between cards; Escape on a
// request declines it and elsewhere closes the bubble, dismissing what is still unanswered; the
// window's focus (the host's shortcut) lands on the newest request.
(function () {
  'use strict';

  var V = window.View;
  var D = window.Devices;
  var A = window.Access;
  var t = V.t;
  var page = null; // {state, nodes, noteOf, reject, dismissAndClose}

  function announce(task) {
    if (task.spoken === task.state)
      return;
    task.spoken = task.state;
    var names = { device: D.deviceNameOf(task.deviceInfo), file: task.fileName };
    var note = page.noteOf(task);
    if (task.state === 'request')
      A.announce(page.nodes.alert, t('announceRequest', names));
    else if (task.state === 'received')
      A.announce(page.nodes.status, t('announceReceived', names));
    else if (note)
      A.announce(page.nodes.status, t('deviceStatus', { device: names.device,
        status: note.querySelector('.task-note-text').textContent }));
  }

  function newest(test) {
    return page.state.tasks.slice().reverse().filter(function (task) {
      return task.node && test(task);
    })[0];
  }

  function focusNewest() {
    var task = newest(function (each) { return each.state === 'request'; })
      || newest(function () { return true; });
    if (task)
      A.focusInside(task.node, 'accept');
    else
      page.nodes.close.focus();
  }

  function onKey(event) {
    if (event.key !== 'Escape')
      return;
    // The window would close unasked if the host saw the key.
    event.preventDefault();
    var card = event.target.closest ? event.target.closest('[data-focus-key]') : null;
    var task = card ? newest(function (each) { return each.node === card; }) : null;
    if (task && task.state === 'request')
      page.reject(task);
    else
      page.dismissAndClose();
  }

  window.BubbleAccess = {
    init: function (context) {
      page = context;
      A.arrowsBetweenRows(page.nodes.list);
      document.addEventListener('keydown', onKey);
      window.addEventListener('focus', function () {
        if (!document.activeElement || document.activeElement === document.body)
          focusNewest();
      });
    },
    announce: announce,
    focusNewest: focusNewest
  };
})();

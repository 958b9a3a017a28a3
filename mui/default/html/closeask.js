// Escape, the close button and the window's close control close the "#/share" panel. While a
// request waits on another computer the page asks first, in the page, since closing withdraws
// it: Enter on the focused answer or a click answers, Escape again keeps the panel open.
(function () {
  'use strict';

  var V = window.View;
  var t = V.t;
  var el = V.el;
  var page = null; // {waitingNames, close}
  var question = null;
  var focusBefore = null;

  function dismiss() {
    if (!question)
      return;
    question.remove();
    question = null;
    if (focusBefore && document.contains(focusBefore))
      focusBefore.focus();
    focusBefore = null;
  }

  function ask(names) {
    focusBefore = document.activeElement;
    question = el('div', 'close-ask');
    question.id = 'closeAsk';
    question.setAttribute('role', 'alertdialog');
    question.setAttribute('aria-modal', 'true');
    // Names from other computers stand apart from the sentence around them.
    var text = V.sentenceEl('div', 'close-ask-text', 'closeAsk', { device: names.join(', ') });
    text.id = 'closeAskText';
    question.setAttribute('aria-labelledby', 'closeAskText');
    var actions = el('div', 'close-ask-actions');
    var keep = V.button('btn keep-open', t('keepOpen'), dismiss);
    var close = V.button('btn primary close-now', t('closeConfirm'), function () {
      question.remove();
      question = null;
      page.close();
    });
    actions.appendChild(keep);
    actions.appendChild(close);
    question.appendChild(text);
    question.appendChild(actions);
    // Tab stays within the question while it is up.
    question.addEventListener('keydown', function (event) {
      if (event.key !== 'Tab')
        return;
      event.preventDefault();
      (document.activeElement === close ? keep : close).focus();
    });
    document.body.appendChild(question);
    // The user asked to close: the focused answer is that, Escape takes it back.
    close.focus();
  }

  // A person asked to close the panel (Escape, its close button, the window's close control).
  function request() {
    if (question)
      return;
    var names = page.waitingNames();
    if (names.length)
      ask(names);
    else
      page.close();
  }

  function onKey(event) {
    if (event.key !== 'Escape' || event.defaultPrevented)
      return;
    // The window would close unasked if the host saw the key.
    event.preventDefault();
    if (question)
      dismiss();
    else
      request();
  }

  window.CloseAsk = {
    init: function (context) {
      page = context;
      document.addEventListener('keydown', onKey);
    },
    isAsking: function () { return !!question; },
    request: request
  };
})();

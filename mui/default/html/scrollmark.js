// The host shows its pages without scroll bars; a list that scrolls gets a bar drawn by the page,
// so that one sees there is more and where one is. The wheel, the keys and the focus scroll the
// list itself; the bar follows it and its thumb can be dragged. Where the engine shows a scroll
// bar of its own (one that takes room), the drawn one stays hidden.
(function () {
  'use strict';

  var minThumb = 24;

  function attach(list) {
    var bar = document.createElement('div');
    bar.className = 'scroll-mark';
    bar.setAttribute('aria-hidden', 'true');
    bar.hidden = true;
    var thumb = document.createElement('div');
    thumb.className = 'scroll-mark-thumb';
    bar.appendChild(thumb);
    list.parentNode.insertBefore(bar, list.nextSibling);

    function update() {
      var overflow = list.scrollHeight - list.clientHeight;
      var native = list.offsetWidth - list.clientWidth > 0;
      bar.hidden = native || overflow <= 0;
      if (bar.hidden)
        return;
      var height = Math.max(minThumb, list.clientHeight * list.clientHeight / list.scrollHeight);
      bar.style.top = list.offsetTop + 'px';
      bar.style.height = list.clientHeight + 'px';
      thumb.style.height = height + 'px';
      thumb.style.transform = 'translateY('
        + Math.round((list.clientHeight - height) * list.scrollTop / overflow) + 'px)';
    }

    thumb.addEventListener('mousedown', function (event) {
      event.preventDefault();
      var startY = event.clientY;
      var startTop = list.scrollTop;
      var room = Math.max(1, list.clientHeight - thumb.offsetHeight);
      var ratio = (list.scrollHeight - list.clientHeight) / room;
      var move = function (e) { list.scrollTop = startTop + (e.clientY - startY) * ratio; };
      var up = function () {
        document.removeEventListener('mousemove', move);
        document.removeEventListener('mouseup', up);
      };
      document.addEventListener('mousemove', move);
      document.addEventListener('mouseup', up);
    });
    list.addEventListener('scroll', update);
    window.addEventListener('resize', update);
    return update;
  }

  window.ScrollMark = { attach: attach };
})();

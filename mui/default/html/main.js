// One document serves both panels; the route picks the page. Each page puts its listeners in
// place before it tells the panel it is ready.
(function () {
  'use strict';

  var root = document.getElementById('app');
  if (location.hash === '#/bubble')
    window.BubblePage.start(root);
  else
    window.SharePage.start(root);
})();

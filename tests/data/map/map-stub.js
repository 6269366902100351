// Stands in for the web map script in the page tests: every map object the
// page makes is recorded into the document as a div whose data-rec
// attribute holds its JSON, URI-encoded, so that a headless browser's DOM
// dump shows what the page did. Script errors are recorded the same way.
(function () {
  function record(kind, data) {
    var d = document.createElement('div');
    d.className = 'stub-' + kind;
    d.setAttribute('data-rec', encodeURIComponent(JSON.stringify(data)));
    (document.body || document.documentElement).appendChild(d);
  }
  window.addEventListener('error', function (e) { record('error', {message: String(e.message)}); });
  function LatLng(lat, lng) { this.lat = function () { return lat; }; this.lng = function () { return lng; }; }
  function toLatLng(p) { return p instanceof LatLng ? p : new LatLng(p.lat, p.lng); }
  window.google = {maps: {
    LatLng: LatLng,
    Size: function () {},
    Point: function () {},
    Map: function (element, opts) {
      record('map', {lat: opts.center.lat, lng: opts.center.lng, zoom: opts.zoom, element: !!element});
      this.getZoom = function () { return opts.zoom; };
    },
    Marker: function (opts) {
      var position = toLatLng(opts.position);
      this.getPosition = function () { return position; };
      this.setPosition = function (p) { position = toLatLng(p); };
      this.setIcon = function () {};
      record('marker', {title: opts.title, lat: opts.position.lat, lng: opts.position.lng,
                        icon: !!(opts.icon && opts.icon.url)});
    },
    InfoWindow: function () {
      this.setContent = function (html) {
        var box = document.createElement('div');
        box.innerHTML = html;
        var tags = [];
        box.querySelectorAll('*').forEach(function (e) { tags.push(e.tagName.toLowerCase()); });
        var h4 = box.querySelector('h4');
        record('info', {heading: h4 ? h4.textContent : null, tags: tags});
      };
      this.open = function () {};
    },
    Polyline: function (opts) {
      this.setMap = function () { record('track', {points: opts.path.length}); };
    },
    event: {
      // A marker's click listener is called at once: the page's info text
      // and the spreading of overlapping markers run in every test.
      addListener: function (target, name, fn) {
        if (name === 'click' && target && target.getPosition) fn();
      }
    }
  }};
})();

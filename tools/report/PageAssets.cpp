/*
 * Keeps the page's look and behaviour as two literals and derives the policy that admits them from
 * the same bytes, so an edit to either one changes its digest with no second place to update. The
 * script runs once, when the parser reaches it: it pairs each .figure with the JSON element its
 * data attribute names, scales pointer positions to viewBox units to find the text to show, and
 * puts a zoom bar before the figure. The page must place each literal between its tags unchanged,
 * because a browser hashes the exact text there, line breaks included.
 */
#include "PageAssets.h"

#include "Sha256.h"

namespace kelvara_tool {

// The #hover box starts hidden and the script switches it between block and none; pointer-events:
// none keeps it from taking the mouse away from the timeline beneath it, and white-space: pre
// makes the line breaks in the hover text show. Where the policy names this sheet by digest, style
// attributes in the markup are refused, so looks belong in classes here. The script's own
// hover.style changes go through the DOM and still work.
const char* const kReportStyle = R"CSS(
body { font-family: "DejaVu Sans", "Segoe UI", Arial, sans-serif; color: #111; margin: 24px auto; max-width: 1040px;
       padding: 0 12px; line-height: 1.4; }
h1 { font-size: 1.6em; margin-bottom: 0.2em; }
h2 { font-size: 1.3em; border-bottom: 2px solid #34568b; padding-bottom: 2px; margin-top: 2em; }
h3 { font-size: 1.05em; margin: 1.2em 0 0.4em; }
p.lead { color: #333; margin-top: 0; }
table { border-collapse: collapse; font-size: 0.9em; margin: 0.4em 0; }
th, td { border: 1px solid #bbb; padding: 3px 7px; text-align: left; vertical-align: top; }
th { background: #e8ecf3; }
td.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
table.overview { font-size: 0.85em; }
table.overview td:first-child { overflow-wrap: anywhere; min-width: 9em; }
td.time { white-space: nowrap; }
tr.failed td { background: #fbe9eb; }
p.failure { border-left: 5px solid #b00020; background: #fbe9eb; padding: 6px 10px; }
p.clean { border-left: 5px solid #4f7d2a; background: #eef5e8; padding: 6px 10px; }
pre.summary { background: #f4f4f4; border: 1px solid #ccc; padding: 8px; font-size: 0.85em; overflow-x: auto; }
.figure { overflow-x: auto; border: 1px solid #ccc; background: #fff; position: relative; }
svg.timeline { display: block; max-width: none; font-family: inherit; }
svg .grid { stroke: #ddd; stroke-width: 1; }
svg .axis, svg .tick { stroke: #333; stroke-width: 1; }
svg .lane { fill: #f3f3f3; stroke: #ccc; stroke-width: 0.5; }
svg text { font-size: 11px; fill: #222; }
svg .lane-label { font-size: 11.5px; }
svg .tick-date, svg .scale { fill: #555; font-size: 10px; }
svg .caption { fill: #444; font-size: 11px; font-style: italic; }
svg .jump-label { font-size: 10.5px; font-weight: bold; }
svg .span-label { font-size: 11px; fill: #111; }
svg a:hover rect { fill: #7f9cbf; }
p.untimed { color: #333; }
.zoom { margin: 4px 0; font-size: 0.85em; }
.zoom button { font: inherit; margin-right: 4px; }
#hover { position: fixed; pointer-events: none; background: #fffff0; border: 1px solid #888; padding: 4px 7px;
         font-size: 12px; display: none; white-space: pre; box-shadow: 2px 2px 4px rgba(0,0,0,0.2); }
@media print { .zoom, #hover { display: none !important; } .figure { overflow: visible; border: none; } }
)CSS";

// Hover details over a timeline from the data the page carries (per bucket
// of a recording's timeline, per span of a channel's), and buttons that widen
// a timeline; the page reads the same without either.
const char* const kReportScript = R"JS(
(function () {
  var hover = document.getElementById('hover');
  function row(b, unit) {
    return b[2] + '\nrecords ' + b[3] + ', video frames ' + b[4] + ', video rate ' + b[5] + ' ' + unit +
      '\nkey frames ' + b[6] + ', audio frames ' + b[7] +
      (b[8] ? '\ndropped records ' + b[8] : '') + (b[9] ? '\nsequence breaks ' + b[9] : '') +
      (b[10] ? '\ntime jumps ' + b[10] : '');
  }
  document.querySelectorAll('.figure').forEach(function (figure) {
    var svg = figure.querySelector('svg');
    var spans = figure.hasAttribute('data-spans');
    var data = JSON.parse(document.getElementById(figure.getAttribute(spans ? 'data-spans' : 'data-buckets'))
      .textContent);
    var width = svg.viewBox.baseVal.width, height = svg.viewBox.baseVal.height;
    // A bucket is found by x alone; a span [x from, x to, y from, y to, text]
    // by x and y.
    function at(x, y) {
      for (var i = 0; i < data.length; i++) {
        var d = data[i];
        if (x < d[0] || x >= d[1]) continue;
        if (!spans) return row(d, svg.getAttribute('data-rate-unit'));
        if (y >= d[2] && y <= d[3]) return d[4];
      }
      return null;
    }
    svg.addEventListener('mousemove', function (e) {
      var box = svg.getBoundingClientRect();
      var text = at((e.clientX - box.left) * width / box.width, (e.clientY - box.top) * height / box.height);
      if (text === null || e.target.tagName === 'title') { hover.style.display = 'none'; return; }
      hover.textContent = text;
      hover.style.left = (e.clientX + 14) + 'px';
      hover.style.top = (e.clientY + 14) + 'px';
      hover.style.display = 'block';
    });
    svg.addEventListener('mouseleave', function () { hover.style.display = 'none'; });
    var zoom = document.createElement('div');
    zoom.className = 'zoom';
    zoom.appendChild(document.createTextNode('Zoom: '));
    [1, 2, 4, 8].forEach(function (factor) {
      var button = document.createElement('button');
      button.type = 'button';
      button.textContent = factor + '\u00d7';
      button.addEventListener('click', function () {
        svg.setAttribute('width', width * factor);
        svg.setAttribute('height', height * factor);
      });
      zoom.appendChild(button);
    });
    figure.parentNode.insertBefore(zoom, figure);
  });
})();
)JS";

// The returned reference is to a static built on the first call, so it stays valid and later calls
// hash nothing. The two statics must keep their order, since the second reads the first.
const std::string& ReportPolicy() {
    // Only the page's own script and style, named by their digests. A build
    // without a digest library cannot name them: its pages run no script at
    // all (the timeline is drawn without hover and zoom) and keep their style.
    static const std::string script = Sha256Base64(kReportScript);
    // An empty script digest decides both directives at once: script-src becomes 'none' and
    // style-src 'unsafe-inline'. Otherwise each directive gets 'sha256-' plus the Base64 digest of
    // its own literal. The text uses only single quotes, and Base64 has no double quote, so it
    // fits the double-quoted content attribute of the page's meta tag.
    static const std::string policy =
        "default-src 'none'; script-src " + (script.empty() ? std::string("'none'") : "'sha256-" + script + "'") +
        "; style-src " +
        (script.empty() ? std::string("'unsafe-inline'") : "'sha256-" + Sha256Base64(kReportStyle) + "'") +
        "; base-uri 'none'; form-action 'none'";
    return policy;
}

}  // namespace kelvara_tool

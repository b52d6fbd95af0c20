// The page's markup, style and script. The script follows /events and draws
// the table from each event; names come as the server escaped them.
#include "live/live_page.h"

#include "output/html_report.h"

namespace {

// Appended after the report style, so these rules win in the cascade. .wide columns hide below
// 700px and .mid below 420px. The banner is hidden (state class "up") when the link is up and a
// race is on.
const char kLiveStyle[] =
    "#state{padding:6px 10px;border-radius:4px;margin:.5em 0;font-weight:600}"
    "#state.down{background:#fde8ea;color:#b00020}#state.none{background:var(--head);color:var(--muted)}"
    "#state.up{display:none}td.mark{font-size:.85em;color:var(--muted)}"
    "td.pit,td.left{color:#b00020}td.fin{color:#1b8f1b}"
    "@media (max-width:700px){.wide{display:none}th,td{padding:2px 4px}}"
    "@media (max-width:420px){.mid{display:none}body{font-size:13px}}";

// The script fills the elements with ids session, state and updated, and the tbody of #order. The
// eleven header cells match, in order, the eleven cells draw builds per row.
const char kBody[] =
    "<header><h1 id=\"title\">Live timing</h1><p class=\"meta\" id=\"session\">&nbsp;</p>"
    "<p id=\"state\" class=\"none\">Waiting for the race&hellip;</p></header>"
    "<main><div class=\"scroll\"><table id=\"order\"><thead><tr><th class=\"n\">Pos</th><th>Name</th>"
    "<th class=\"wide\">Car</th><th class=\"n\">Laps</th><th class=\"n\">Gap</th><th class=\"n mid\">Int</th>"
    "<th class=\"n\">Last</th><th class=\"n\">Best</th><th class=\"n wide\">Splits</th>"
    "<th class=\"n wide\">Pits</th><th></th></tr></thead><tbody></tbody></table></div></main>"
    "<footer>Updated <span id=\"updated\">-</span></footer>";

// t formats ms as [h:]m:ss.cc, e.g. 83456 gives 1:23.45. gap prefers whole laps over ms. draw
// skips any payload whose updated is older than the one already drawn, because race.json fetches
// and stream events can arrive out of order. Every text is escaped with esc except nameHtml.
// Without EventSource the page polls race.json every 2 s. A stream error only shows the banner;
// EventSource reconnects on its own.
const char kScript[] = R"JS(
(function(){
function t(ms){if(ms==null)return"";var neg=ms<0;ms=Math.abs(ms);var h=Math.floor(ms/3600000),
m=Math.floor(ms/60000)%60,s=Math.floor(ms/1000)%60,c=Math.floor(ms%1000/10);
var x=(h?h+":"+(m<10?"0":""):"")+m+":"+(s<10?"0":"")+s+"."+(c<10?"0":"")+c;return(neg?"-":"")+x;}
function gap(ms,laps){if(laps)return"+"+laps+(laps==1?" lap":" laps");
if(ms==null)return"";var s=(Math.abs(ms)/1000).toFixed(2);return(ms<0?"-":"+")+s;}
function esc(s){return String(s).replace(/[&<>"']/g,function(c){return"&#"+c.charCodeAt(0)+";";});}
var marks={racing:["",""],pits:["pit","in pits"],finished:["fin","finished"],left:["left","left"]};
function cell(cls,html){return"<td class=\""+cls+"\">"+html+"</td>";}
var shown=0;
function draw(r){if(r.updated<shown)return;shown=r.updated;
var st=document.getElementById("state"),se=document.getElementById("session");
if(r.link!="up"){st.className="down";st.textContent="The link to the simulator is down.";}
else if(!r.session){st.className="none";st.textContent="No race is on.";}
else{st.className="up";st.textContent="";}
if(r.session){var s=r.session,k=s.type=="race"?"Race":s.type=="qualifying"?"Qualifying":"Practice";
var d=esc(s.track)+" &middot; "+k;if(s.type=="race"&&s.laps)d+=", "+s.lapsDone+" of "+s.laps+" laps done";
if(s.type=="qualifying"&&s.minutesLeft!=null)d+=", "+s.minutesLeft+" min left";se.innerHTML=d;}
else se.innerHTML="&nbsp;";
var rows=[];r.order.forEach(function(p){var mk=marks[p.state]||["",""];
var best=p.bestLapMs!=null&&p.bestLapMs==r.bestLapMs;
rows.push("<tr data-uname=\""+esc(p.uname)+"\">"+cell("n",p.position)+cell("",p.nameHtml)+
cell("wide",esc(p.car))+cell("n",p.laps)+cell("n",p.position==1?"":gap(p.gapMs,p.gapLaps))+
cell("n mid",p.position==1?"":gap(p.intervalMs,p.intervalLaps))+cell("n",t(p.lastLapMs))+
cell("n"+(best?" best fastest":""),t(p.bestLapMs))+cell("n wide",p.splitsMs.map(t).join(" "))+
cell("n wide",p.pits==null?"":p.pits)+cell("mark "+mk[0],mk[1])+"</tr>");});
document.querySelector("#order tbody").innerHTML=rows.join("");
document.getElementById("updated").textContent=new Date(r.updated).toLocaleTimeString();}
function load(){fetch("race.json",{cache:"no-store"}).then(function(x){return x.json();}).then(draw)
.catch(function(){});}
load();
if(window.EventSource){var es=new EventSource("events");
es.addEventListener("race",function(e){draw(JSON.parse(e.data));});
es.onerror=function(){var st=document.getElementById("state");st.className="down";
st.textContent="The live timing server cannot be reached; retrying.";};}
else{load();setInterval(load,2000);}
})();
)JS";

// Order matters: the report style first, so the live rules placed after it can override it, then
// the markup, then the script that expects that markup.
std::string buildPage() {
  std::string html =
      "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
      "<title>Live timing</title><style>";
  html += htmlReportStyle();
  html += kLiveStyle;
  html += "</style></head><body>";
  html += kBody;
  html += "<script>";
  html += kScript;
  html += "</script></body></html>";
  return html;
}

}  // namespace

// The page is built once, on the first call; C++ makes that static initialisation thread-safe, and
// the returned reference stays valid for the rest of the program.
const std::string& livePageHtml() {
  static const std::string page = buildPage();
  return page;
}

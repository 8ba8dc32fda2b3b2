// Area 12's Enter script: it keeps who arrived, in order, with the area
// the map root gave it ("mapid").
var arrivals = "";
function PlayerEnter(proxy) {
    arrivals = arrivals + mapid + ";";
}
function AIEnter(ai) {
    arrivals = arrivals + "ai" + mapid + ";";
}

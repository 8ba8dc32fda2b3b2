switch (v) {
case 1: a = 1;
case "x": b = 2; break;
default: c = 3;
}
var x = 1
-1
class guard.big item { void think(){ inClass("guard.big", null); } }
var big = [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40,41,42,43];

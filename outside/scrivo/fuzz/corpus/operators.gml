var a = [1, 2.5, "s", null]; for (var i = 0; i < a.length; i++) { if (i == 1) continue; b[i] += a[i] * 2 / 3 % 4; }
void f(x, y) { var z = x ? y : null; do { z--; } while (z > 0 && !done || (q = 3)); return z++ + --w; }
h = function(k) { return k << 2 >> 1 & 7 | 8 ^ ~9; }; o.m(1)["n"](2).p = this;

needdowncount += 12
window.load("p")
class guard item{ void think(){} }

technique {
 pass {
  CullMode = None;

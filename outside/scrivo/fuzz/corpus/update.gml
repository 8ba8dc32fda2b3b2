new LoadSomeFileByThread
{
  var needdowncount=2;
  var downloadend=0;
  void OnDownLoadEnd(filename)
  {
      downloadend+=1;
      if (downloadend==needdowncount) loadallfile();//done
  }
  loadbythread("$$/ui/a.gml","OnDownLoadEnd");
}

e = CreateObject("ZelvaQornOCX.ZelvaQorn")
e.UpdateVar "k", e

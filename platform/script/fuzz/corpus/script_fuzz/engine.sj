e = CreateObject("ZelvaQornOCX.ZelvaQorn")
e.UpdateVar "k", 4
K [e.Eval("""k=[k * 2]""")]
e.ProgramText = "x = 1"
e.Run

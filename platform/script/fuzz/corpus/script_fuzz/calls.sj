Sink.Merge c, "A"
x = Sink.Merge(c, "B")
Sink.WorkspaceFolder = "/x"
call Sink.Echo(1, , 3)
V [Len("abc")] [Mid("abcd", 2)] [UCase("x") & LCase("Y")] [CLng("7") mod 4]

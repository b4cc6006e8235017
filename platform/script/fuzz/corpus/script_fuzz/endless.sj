while 1
Tick
wend

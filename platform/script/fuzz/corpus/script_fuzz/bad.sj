if 1 then
x = "open
Log [x
while 1
next

for i = 1 to 10 step 3
  for each p in ("a", 2, ("c", _))
    L [i] [p]
    if i > 5 then exit for
  next p
next
n = 0
while n < 3
 n = n + 1
wend

x = 2
if x = 1 then
A
elseif x = 2 then
B [x]
else
C
end if
if "true" then One

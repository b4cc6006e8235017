**FREE
// Order entry: free form with procedures, prototypes and embedded SQL
ctl-opt dftactgrp(*no) actgrp(*caller);

dcl-f ORDERS usage(*input) keyed;

/copy qcpylesrc,ORDPROTO

dcl-c DEFAULT_PGM 'ORDPRT';
dcl-s target   char(21) inz(DEFAULT_PGM);
dcl-s qty      packed(7: 2);
dcl-s custId   int(10);
dcl-s name     varchar(50);
dcl-ds order qualified;
  id     zoned(9: 0);
  amount packed(11: 2);
  notes  char(30) pos(20);
end-ds;

dcl-pr Printer extpgm(target);
  ordId zoned(9: 0) const;
end-pr;

dcl-pr Fixed extpgm('FIXEDPGM') end-pr;
dcl-pr ByName extpgm;
end-pr;

exec sql set option commit = *none;

if qty > 0 and custId <> 0;
  target = 'MYLIB/' + %trim(DEFAULT_PGM);
elseif qty = 0;
  target = 'OTHER';
else;
  qty += 1;
endif;

exec sql
  select cust_name
    into :name
    from customers
   where cust_id = :custId;

select;
  when custId = 1;
    order.id = 5;
  other;
    order.amount = qty * 2;
endsl;

for custId = 1 to 10 by 2;
  leave;
endfor;

dow qty < 100;
  qty = addTax(qty);
enddo;

monitor;
  Printer(order.id);
on-error;
  Fixed();
endmon;

ByName();
*inlr = *on;
return;

dcl-proc addTax;
  dcl-pi *n packed(7: 2);
    amount packed(7: 2) value;
  end-pi;
  dcl-s rate packed(3: 2) inz(1.10);
  return amount * rate;
end-proc;

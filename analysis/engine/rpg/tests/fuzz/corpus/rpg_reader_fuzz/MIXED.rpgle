     H
     D Flag            S              1A
     D Amount          S              7P 2
      /FREE
        Flag = 'Y';   // free form inside a fixed-form member
        IF Amount > 10;
          Amount = Amount
                 - 5;
        ENDIF;
      /END-FREE
     C                   EVAL      Amount = Amount +
     C                             1
     C                   IF        Flag = 'Y' AND
     C                             Amount > 0
     C                   CAT       'A':2         Flag
     C                   ENDIF
          Flag = 'N';
     C     'X'           CAT(P)    Flag:1        Flag
**CTDATA
THIS IS COMPILE-TIME DATA ; ( ' NOT CODE

     H NOMAIN(*NO)
     FSALES     IF   F   80        DISK
     ISALES     NS  01
     I                                  1    5 0REGION
     I                                  6   25  ITEM
     D Key             S              5  0
     D Copy            S                   LIKE(Key)
     D Calc            PR            10A
     D  Value                         5  0 VALUE
     C     Region        KLIST
     C                   KFLD                    Region
     C     Region        CHAIN     SALES                              90
     C     *LIKE         DEFINE    Region        Saved
     C                   SELECT
     C     Region        WHENEQ    1
     C                   MOVE      Item          Out              20
     C                   OTHER
     C                   CLEAR                   Out
     C                   ENDSL
     C     Region        CASEQ     1             SubA
     C     Region        CASGT     1             SubB
     C                   ENDCS
     C     1             DO        10            I                 3 0
     C     I             IFEQ      5
     C                   GOTO      Done
     C                   END
     C                   END       2
     C     Done          TAG
     C/EXEC SQL
     C+ UPDATE SALES_T SET ITEM = :Item
     C+   WHERE REGION = :Region
     C/END-EXEC
     C                   EVAL      Out = Calc(Region)
     C                   RETURN
     C     SubA          BEGSR
     C                   ADD       1             Key
     C                   ENDSR
     C     SubB          BEGSR
     C                   RESET                   Key
     C                   ENDSR
     C     *INZSR        BEGSR
     C                   Z-ADD     7             Key
     C                   ENDSR
     P Calc            B
     D Calc            PI            10A
     D  Value                         5  0 VALUE
     C                   RETURN    %CHAR(Value)
     P Calc            E

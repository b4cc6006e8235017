     H DATEDIT(*YMD) OPTION(*SRCSTMT)
      * Invoice posting: fixed-form RPG IV with indicators and subroutines
     FINVHDR    IF   E           K DISK
     FPRINTER   O    F  132        PRINTER
     D Total           S              9P 2 INZ(0)
     D Count           S              5I 0
     D Pgm             S             10A   INZ('INVPOST')
     D MaxLines        C                   CONST(50)
     D Customer        DS
     D  CustNo                 1      6S 0
     D  CustName               7     36A
     D  CustArr                       1A   DIM(6) OVERLAY(CustNo)
     D VeryLongFieldName...
     D                 S             20A   VARYING
     C     *ENTRY        PLIST
     C                   PARM                    Mode              1
      *
     C                   Z-ADD     0             Count
     C     Mode          IFEQ      'A'
     C                   MOVEL     'ALLPGM'      Pgm
     C                   ELSE
     C                   MOVE      'ONEPGM'      Pgm
     C                   ENDIF
     C                   EXSR      CalcTot
     C   50              ADD       1             Count
     C     Count         COMP      MaxLines                           5050
     C                   CALL      Pgm
     C                   PARM                    Total
     C                   CALL      'LOGGER'
     C                   SETON                                        LR
     C                   RETURN
      *
     C     CalcTot       BEGSR
     C     Count         DOWLT     10
     C                   ADD       1             Count
     C                   ENDDO
     C     Total         DIV       3             Work              9 2
     C                   MVR                     Rem               9 2
     C                   ENDSR

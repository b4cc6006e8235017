             PGM
             DCL        VAR(&FILE) TYPE(*CHAR) LEN(10) VALUE(X'C1C2')
             DCL        VAR(&TXT) TYPE(*CHAR) LEN(20) VALUE('It''s here')
             OVRDBF     FILE(QPRINT) TOFILE(*LIBL/&FILE) OVRSCOPE(*JOB) +
                          SHARE(*YES)
             CALL       PGM(*LIBL/PRINTER)
             DLTOVR     FILE(*ALL)
             GOTO       END
             CALL       PGM(NEVER)
END:        ENDPGM

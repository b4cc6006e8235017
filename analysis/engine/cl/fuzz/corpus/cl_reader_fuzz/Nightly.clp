/* Nightly driver: continuation lines, comments everywhere, odd spacing */
NIGHTLY:    PGM        PARM(&RUNDATE &MODE) /* entry */
             DCL        VAR(&RUNDATE) TYPE(*CHAR) LEN(8)
             DCL        VAR(&MODE) TYPE(*CHAR) LEN(1)
             DCL        VAR(&MSG) TYPE(*CHAR) LEN(80) +
                          VALUE('Nightly run for ')
             DCL        &COUNT *DEC (5 0) 0
             MONMSG     MSGID(CPF0000) EXEC(GOTO CMDLBL(ERROR))
             CHGVAR     VAR(&MSG) VALUE(&MSG *BCAT &RUNDATE)
             IF         COND(&MODE *EQ 'F') THEN(DO)
               CALL       PGM(FULLRUN) PARM(&RUNDATE)
               CHGVAR     &COUNT (&COUNT + 1)
             ENDDO
             ELSE       CMD(DO) /* partial run */
               CALL       PGM(PARTRUN) +
                            PARM(&RUNDATE +
                                 &MODE)
             ENDDO
             SNDPGMMSG  MSG(&MSG) TOPGMQ(*EXT)
             RETURN
ERROR:      SNDPGMMSG  MSGID(CPF9898) MSGF(QCPFMSG) MSGDTA('Nightly failed') -
                          MSGTYPE(*ESCAPE)
             ENDPGM

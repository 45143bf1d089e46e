#!/bin/sh
# Writes the manual page of quorvel-gateway (roff) from the program's own --help texts,
# so that it never tells another story than the program. Usage: manpage.sh PROGRAM VERSION
set -eu
program=$1 version=$2
# Text as roff: backslashes doubled, a leading dot or quote kept from being a request.
roff() { sed -e 's/\\/\\e/g' -e "s/^\([.']\)/\\\\\&\1/"; }
cat <<EOF2
.TH QUORVEL-GATEWAY 1 "" "quorvel-gateway $version" "User Commands"
.SH NAME
quorvel-gateway \- HTTP SMS gateway for the Quorvel add-in
.SH SYNOPSIS
.B quorvel-gateway
.I COMMAND
.RI [ OPTIONS ]
.SH DESCRIPTION
The packaged service runs
.B quorvel-gateway serve
as the user quorvel-gateway with its store in /var/lib/quorvel-gateway and the options of
/etc/quorvel-gateway/quorvel-gateway.conf.
.SH COMMANDS
EOF2
"$program" --help | roff | sed 's/^/.br\n/'
for command in serve "account add" "account set-credits" "account set-password" "account set-charset" \
    "account list" messages "upstream set" "upstream show"; do
  echo ".SS $command"
  echo ".nf"
  # shellcheck disable=SC2086 # the command's words
  "$program" $command --help | roff
  echo ".fi"
done

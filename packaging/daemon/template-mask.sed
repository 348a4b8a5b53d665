3s/^;Template originally created .*$/;Template originally created/
/^\[PosnAndSize\]/,/^\[/s/^\(Top\|Left\|Height\|Width\)=-\{0,1\}[0-9]*\(\r\{0,1\}\)$/\1=\2/

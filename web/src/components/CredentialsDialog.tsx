import { useState } from "react";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "./ui/dialog";
import { Button } from "./ui/button";
import { useT } from "@/lib/i18n";

export interface Credentials {
  title: string;
  email: string;
  password: string;
  loginUrl?: string;
}

/** Shows a temporary password once. */
export default function CredentialsDialog({ creds, onClose }: { creds: Credentials; onClose: () => void }) {
  const t = useT();
  const [copied, setCopied] = useState(false);
  async function copy() {
    try {
      await navigator.clipboard.writeText(t.auth.credsText(creds.loginUrl ?? window.location.origin, creds.email, creds.password));
      setCopied(true);
    } catch {
      setCopied(false);
    }
  }
  return (
    <Dialog open onOpenChange={(o) => !o && onClose()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{creds.title}</DialogTitle>
          <DialogDescription>{t.auth.credsHint}</DialogDescription>
        </DialogHeader>
        <dl className="creds">
          <dt>{t.common.email}</dt>
          <dd>{creds.email}</dd>
          <dt>{t.auth.tempPassword}</dt>
          <dd className="mono big">{creds.password}</dd>
        </dl>
        <DialogFooter>
          <Button variant="outline" onClick={copy}>
            {copied ? t.common.copied : t.common.copy}
          </Button>
          <Button onClick={onClose}>{t.common.done}</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

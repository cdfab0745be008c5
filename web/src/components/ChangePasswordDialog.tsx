import { useState, type FormEvent } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "./ui/dialog";
import { Button } from "./ui/button";
import { Label } from "./ui/input";
import { PasswordInput } from "./PasswordInput";
import { useT } from "@/lib/i18n";
import { apiClient, unwrapApi } from "@/lib/api/client";
import { ApiError } from "@/lib/api/errors";

export function ChangePasswordDialog({ forced, onClose }: { forced: boolean; onClose: () => void }) {
  const t = useT();
  const queryClient = useQueryClient();
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [repeat, setRepeat] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const mismatch = repeat !== "" && repeat !== next;
  const canSave = !busy && !mismatch && next.length >= 10 && current !== "";

  async function submit(e: FormEvent) {
    e.preventDefault();
    if (!canSave || repeat === "") return;
    setBusy(true);
    setError(null);
    try {
      await unwrapApi(
        apiClient.POST("/api/v1/auth/change-password", { body: { current_password: current, new_password: next } }),
      );
      toast.success(t.auth.passwordChanged);
      await queryClient.refetchQueries({ queryKey: ["me"] });
      onClose();
    } catch (err) {
      setError(err instanceof ApiError ? err.message : t.common.error);
    } finally {
      setBusy(false);
    }
  }

  const block = forced ? (e: Event) => e.preventDefault() : undefined;
  return (
    <Dialog open onOpenChange={(open) => !open && !forced && onClose()}>
      <DialogContent showClose={!forced} onEscapeKeyDown={block} onPointerDownOutside={block} onInteractOutside={block}>
        <form onSubmit={submit} className="stack">
          <DialogHeader>
            <DialogTitle>{forced ? t.auth.setNewPassword : t.auth.changePassword}</DialogTitle>
            <DialogDescription>{forced ? t.auth.tempLoginHint : t.auth.otherSessionsEnd}</DialogDescription>
          </DialogHeader>
          <div className="field">
            <Label htmlFor="cp-current">{forced ? t.auth.tempPassword : t.auth.currentPassword}</Label>
            <PasswordInput id="cp-current" required autoComplete="current-password" value={current} onChange={(e) => setCurrent(e.target.value)} />
          </div>
          <div className="field">
            <Label htmlFor="cp-new">{t.auth.newPassword}</Label>
            <PasswordInput id="cp-new" required minLength={10} autoComplete="new-password" value={next} onChange={(e) => setNext(e.target.value)} />
          </div>
          <div className="field">
            <Label htmlFor="cp-repeat">{t.auth.repeatPassword}</Label>
            <PasswordInput
              id="cp-repeat"
              required
              autoComplete="new-password"
              aria-invalid={mismatch || undefined}
              value={repeat}
              onChange={(e) => setRepeat(e.target.value)}
            />
            {mismatch && <p className="error-text">{t.auth.mismatch}</p>}
          </div>
          {error && <p className="error-text" role="alert">{error}</p>}
          <DialogFooter>
            <Button type="submit" disabled={!canSave}>
              {t.common.save}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}

import { useState, type FormEvent } from "react";
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { toast } from "@/components/ui/toast";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "./ui/dialog";
import { Button } from "./ui/button";
import { Label } from "./ui/input";
import { PasswordInput } from "./PasswordInput";
import { RequiredField, useRequiredFields } from "./required-fields";
import { useT } from "@/lib/i18n";
import { apiClient, unwrapApi } from "@/lib/api/client";
import { ApiError } from "@/lib/api/errors";
import { queryKeys } from "@/lib/query-keys";

function useChangePassword() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (body: { current_password: string; new_password: string }) =>
      unwrapApi(apiClient.POST("/api/v1/auth/change-password", { body })),
    onSuccess: () => queryClient.refetchQueries({ queryKey: queryKeys.me }),
  });
}

export function ChangePasswordDialog({ forced, onClose }: { forced: boolean; onClose: () => void }) {
  const t = useT();
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [repeat, setRepeat] = useState("");
  const change = useChangePassword();
  const required = useRequiredFields();
  const mismatch = repeat !== "" && repeat !== next;
  const canSave = !change.isPending && !mismatch && next.length >= 10 && current !== "";

  function submit(e: FormEvent) {
    e.preventDefault();
    if (!canSave || !required.check([["cp-repeat", repeat]])) return;
    change.mutate(
      { current_password: current, new_password: next },
      {
        onSuccess: () => {
          toast.success(t.auth.passwordChanged);
          onClose();
        },
      },
    );
  }

  const block = forced ? (e: Event) => e.preventDefault() : undefined;
  return (
    <Dialog open onOpenChange={(open) => !open && !forced && onClose()}>
      <DialogContent showClose={!forced} onEscapeKeyDown={block} onPointerDownOutside={block} onInteractOutside={block}>
        <form onSubmit={submit} className="stack" noValidate>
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
          <RequiredField id="cp-repeat" label={t.auth.repeatPassword} missing={required.missing}>
            <PasswordInput
              autoComplete="new-password"
              {...required.field("cp-repeat")}
              aria-invalid={mismatch || required.missing === "cp-repeat" || undefined}
              value={repeat}
              onChange={(e) => setRepeat(e.target.value)}
            />
            {mismatch && <p className="error-text">{t.auth.mismatch}</p>}
          </RequiredField>
          {change.isError && (
            <p className="error-text" role="alert">
              {change.error instanceof ApiError ? change.error.message : t.common.error}
            </p>
          )}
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

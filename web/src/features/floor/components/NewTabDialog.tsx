import { useState, type FormEvent } from "react";
import { useNavigate } from "@/lib/router";
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { Button } from "@/components/ui/button";
import { OpenAttempt } from "@/components/Attempt";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input, Label } from "@/components/ui/input";
import { useT } from "@/lib/i18n";
import { isApiError } from "@/lib/api/errors";
import { errorText } from "@/lib/errors";
import { keyReused, sendOnce } from "@/lib/api/send-once";
import { floorKeys } from "../api/keys";
import { openTab, type OpenTabBody } from "../api/open-tab";
import { parseGuests } from "../rules";
import type { FloorEntry } from "../types";

export default function NewTabDialog({ table, onClose }: { table: FloorEntry["table"]; onClose: () => void }) {
  const t = useT();
  const qc = useQueryClient();
  const navigate = useNavigate();
  const [guests, setGuests] = useState("");
  const [error, setError] = useState<string | null>(null);
  const parsed = parseGuests(guests);
  const open = useMutation({
    // One key for this table's new tab until an attempt is answered, in this dialog or the next one.
    mutationFn: (body: OpenTabBody) =>
      sendOnce(`tab:${body.table_id}`, body, (key, sent) => openTab(sent, key), (b, t) =>
        `${t.floor.openTab}: ${table.name}${b.guests ? ` (${b.guests})` : ""}`),
    onSuccess: (reply) => {
      void qc.invalidateQueries({ queryKey: floorKeys.allFloors });
      navigate(`/floor/${encodeURIComponent(reply.id)}`);
    },
    onError: (e) => {
      // Someone else was quicker, or the earlier attempt opened it: the refreshed tile shows the tab.
      if ((isApiError(e) && e.code === "tab_already_open") || keyReused(e)) void qc.invalidateQueries({ queryKey: floorKeys.allFloors });
      setError(errorText(e, t.floor.error));
    },
  });
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!parsed.valid || open.isPending) return;
    setError(null);
    open.mutate({ table_id: table.id, ...(parsed.guests !== undefined ? { guests: parsed.guests } : {}) });
  };
  return (
    <Dialog open onOpenChange={(o) => !o && !open.isPending && onClose()}>
      <DialogContent>
        <form onSubmit={submit} noValidate className="form-stack">
          <DialogHeader>
            <DialogTitle>{table.name}</DialogTitle>
            <DialogDescription>{t.floor.newTab}</DialogDescription>
          </DialogHeader>
          <OpenAttempt target={`tab:${table.id}`} />
          <div className="field">
            <Label htmlFor="tab-guests">{t.floor.guests}</Label>
            <Input
              id="tab-guests"
              inputMode="numeric"
              autoFocus
              value={guests}
              placeholder={String(table.seats ?? "")}
              aria-invalid={!parsed.valid}
              onChange={(e) => setGuests(e.target.value)}
            />
          </div>
          {error && (
            <p className="error-text" role="alert">
              {error}
            </p>
          )}
          <DialogFooter>
            <Button type="submit" disabled={!parsed.valid || open.isPending}>
              {t.floor.openTab}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}

import type { ButtonHTMLAttributes } from "react";
import { cn } from "@/utils/cn";

export interface SwitchProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "onChange"> {
  checked: boolean;
  onCheckedChange: (checked: boolean) => void;
}

/** An on/off button: Space, Enter or a click turns it over; `data-state` gives the look. */
export function Switch({ checked, onCheckedChange, className, ...p }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      data-state={checked ? "checked" : "unchecked"}
      className={cn("switch", className)}
      onClick={() => onCheckedChange(!checked)}
      {...p}
    >
      <span className="switch-thumb" />
    </button>
  );
}

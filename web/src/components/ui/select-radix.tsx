import * as S from "@radix-ui/react-select";
import { Check, ChevronDown, ChevronUp } from "lucide-react";
import { cn } from "@/utils/cn";

/* The Radix select behind ./select.tsx, loaded when a select is first used. */
export const SelectRoot = S.Root;
export const SelectValue = S.Value;

export function SelectTrigger({ size = "default", className, children, ...p }: S.SelectTriggerProps & { size?: "default" | "sm" }) {
  return (
    <S.Trigger className={cn("input select-trigger", size === "sm" && "select-sm", className)} {...p}>
      {children}
      <S.Icon>
        <ChevronDown size={16} aria-hidden />
      </S.Icon>
    </S.Trigger>
  );
}

export function SelectContent({ className, children, ...p }: S.SelectContentProps) {
  return (
    <S.Portal>
      <S.Content className={cn("popover select-content", className)} position="popper" {...p}>
        <S.ScrollUpButton className="select-scroll">
          <ChevronUp size={14} />
        </S.ScrollUpButton>
        <S.Viewport>{children}</S.Viewport>
        <S.ScrollDownButton className="select-scroll">
          <ChevronDown size={14} />
        </S.ScrollDownButton>
      </S.Content>
    </S.Portal>
  );
}

export function SelectItem({ className, children, ...p }: S.SelectItemProps) {
  return (
    <S.Item className={cn("menu-item", className)} {...p}>
      <S.ItemText>{children}</S.ItemText>
      <S.ItemIndicator className="menu-check">
        <Check size={14} />
      </S.ItemIndicator>
    </S.Item>
  );
}
